// addribox-cards find: the contacts that hold the words given, for people,
// scripts and mail programs.
#pragma once

#include "cards/cards_arguments.h"
#include "cards/cards_command.h"
#include "records/file_names.h"

int Find(const Arguments& arguments, const FileNames& names, const CardsStreams& streams);
