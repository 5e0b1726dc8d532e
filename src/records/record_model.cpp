// Placeholder: replaced by the real implementation.
#include "records/record_model.h"
