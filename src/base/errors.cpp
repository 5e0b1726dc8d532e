/*
 * Folds the host's many errno values into the program's few error numbers with one switch.
 */
#include "base/errors.h"

#include <cerrno>

int16_t ErrorNumberOfErrno(int errnoValue) {
  switch (errnoValue) {
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kErrorDiskFull;
    case EACCES:
    case EPERM:
    case EROFS: return kErrorPermission;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ: return kErrorBadFileName;
    case EISDIR:
    case ELOOP:
    case EEXIST:
    case EBUSY:
    case ETXTBSY: return kErrorPathFileAccess;
    // Any errno not listed above, 0 included, ends here as well.
    case EIO:
    default: return kErrorDeviceIo;
  }
}
