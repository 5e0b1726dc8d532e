/*
 * Derives raw modes on a copy, so the caller's settings stay unchanged.
 */
#include "terminal/terminal_io.h"

namespace platform {

termios RawModesOf(const termios& modes, OutputModes output) {
  termios raw = modes;
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  if (output == OutputModes::kUntouched) raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // CSIZE is a multi-bit field, so it is emptied before CS8 goes in.
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  // With ICANON off, a blocking read waits for one byte, without a timeout.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

}  // namespace platform
