// addribox-cards export: the program's contacts written as vCard or CSV,
// each under the UID its last sync gave it.
#pragma once

#include "cards/cards_arguments.h"
#include "cards/cards_command.h"
#include "records/file_names.h"

int Export(const Arguments& arguments, const FileNames& names, const CardsStreams& streams);
