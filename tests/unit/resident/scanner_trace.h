// What the output's scanner makes of a stream, byte by byte, as text to
// compare: the event of each byte (the three ends of a sequence once told
// apart only as "cancelled" written alike), whether it left a safe point,
// what each control sequence was taken for, and the modes at the end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "resident/output_scanner.h"

namespace output_streams {

inline std::string ScannerTrace(std::string_view bytes) {
  using Event = platform::OutputScanner::Event;
  platform::OutputScanner scanner;
  scanner.SetRows(25);
  std::string trace;
  for (const char c : bytes) {
    const Event event = scanner.Step(static_cast<uint8_t>(c));
    const int code = static_cast<int>(event);
    trace += static_cast<char>('a' + (code > 9 ? 9 : code));
    trace += scanner.AtSafePoint() ? '.' : ',';
    if (event == Event::kCsiDone) {
      trace += '[';
      trace += static_cast<char>('0' + static_cast<int>(scanner.LastCsiKind()));
      trace += scanner.LastCsiPlain() ? 'p' : 'n';
      trace += scanner.LastFinal();
      trace += scanner.LastParameters();
      trace += ']';
    }
  }
  trace += "|i" + std::to_string(scanner.InsertMode()) + "w" + std::to_string(scanner.AutoWrap()) +
           "m" + std::to_string(scanner.MarginsMayBeSet()) + "l" +
           std::to_string(scanner.LineSizesMayBeSet()) + "c" +
           std::to_string(scanner.CursorStyle()) + "b" + std::to_string(scanner.BracketedPaste()) +
           "e" + std::to_string(scanner.BracketedPasteEnds()) + "o" +
           std::to_string(scanner.OriginRowOffset()) + "s" + std::to_string(scanner.InString()) +
           "d" + std::to_string(scanner.CharacterBytesDue()) + "u" +
           std::to_string(scanner.UnfinishedCharacterBytes()) + "a" +
           std::to_string(scanner.LastTextWasAscii()) + "|";
  trace += scanner.NeutralModes();
  trace += '|';
  trace += scanner.RestoreModes();
  trace += '|';
  trace += scanner.SequenceEnding();
  return trace;
}

}  // namespace output_streams
