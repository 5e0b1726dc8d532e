// Placeholder: replaced by the real implementation.
#include "shell/loading.h"
