// Placeholder: replaced by the real implementation.
#include "browser/config_record.h"
