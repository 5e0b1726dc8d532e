// addribox-cards import: the contacts of vCard files and contact tables
// taken into the program's records, each once.
#pragma once

#include "cards/cards_arguments.h"
#include "cards/cards_command.h"
#include "records/file_names.h"

int Import(const Arguments& arguments, const FileNames& names, const CardsStreams& streams);
