/*
 * Checks the Ins/Ovr, Caps and Num indicators that ShowKeyStates writes into the bottom frame line
 * of the current dialog. It draws only when there is a dialog window and a state differs from the
 * one remembered in the editor as last shown. Tests therefore write "xxx" over the indicators: if
 * it is still there after the next call, nothing was drawn.
 */
#include "toolkit/status_line.h"

#include <gtest/gtest.h>

#include "support/test_program.h"

namespace {

constexpr char kEdge = static_cast<char>(205);  // ═
constexpr int kTop = 8, kLeft = 22, kBottom = 18, kRight = 58;

// Lets expected texts be written with '=' for the frame's bar, so a real equals sign cannot be
// expected.
std::string Edged(std::string text) {
  for (char& c : text) {
    if (c == '=') c = kEdge;
  }
  return text;
}

// A dialog drawn in yellow on red, the indicators never shown yet.
struct Dialog {
  TestProgram p;
  Dialog() {
    SetColor(p.ctx.ui, 14, 4);
    p.ctx.ui.dialogWindow = {kTop, kLeft, kBottom, kRight};
    DrawWindow(p.ctx.ui, p.ctx.ui.dialogWindow, " [ Defaults ] ");
    // Changed after the frame is drawn, so that the tests can tell the frame's colour from the
    // current one and see that colour and cursor are put back.
    SetColor(p.ctx.ui, 3, 1);
    GotoRowColumn(p.ctx.ui, 12, 35);
  }
};

TEST(ReadKeyStates, InsertIsTheProgramsOwnAndTheLocksComeFromTheConsole) {
  TestProgram p;
  p.ctx.ui.editor.insertState = true;
  // Caps, Num and Scroll Lock in that order; the one false in the middle would reveal a mix-up.
  p.console.locks = {true, false, true};
  const KeyStateFlags states = ReadKeyStates(p.ctx.ui);
  EXPECT_TRUE(states.insert);
  EXPECT_TRUE(states.capsLock);
  EXPECT_FALSE(states.numLock);
  EXPECT_TRUE(states.scrollLock);
}

TEST(ShowKeyStates, OverwriteAndCapsEndThreeColumnsLeftOfTheRightEdge) {
  Dialog d;
  d.p.console.locks.capsLock = true;
  ShowKeyStates(d.p.ctx.ui);
  // Sixteen characters from column 40 to 55, then two bars and the corner at column 58.
  const std::string expected = Edged("=Ovr==Caps======") + Edged("==") + static_cast<char>(190);
  EXPECT_EQ(d.p.Text(kBottom, kRight - 18, 19), expected);
  EXPECT_EQ(d.p.Text(kBottom, kRight - 18 + 1, 3), "Ovr");
  // The frame's colour, and the cursor and the current colour as they were.
  EXPECT_EQ(d.p.Attr(kBottom, kRight - 17), AttributeOf(14, 4));
  EXPECT_EQ(d.p.ctx.ui.screen.cursorRow, 12);
  EXPECT_EQ(d.p.ctx.ui.screen.cursorColumn, 35);
  EXPECT_EQ(d.p.ctx.ui.screen.foreground, 3);
  EXPECT_EQ(d.p.ctx.ui.screen.background, 1);
  // The states just drawn are remembered, and the next call compares against them.
  EXPECT_EQ(d.p.ctx.ui.editor.shownInsert, 0);
  EXPECT_EQ(d.p.ctx.ui.editor.shownCaps, 1);
  EXPECT_EQ(d.p.ctx.ui.editor.shownNum, 0);
}

TEST(ShowKeyStates, InsertAndNum) {
  Dialog d;
  d.p.ctx.ui.editor.insertState = true;
  d.p.console.locks.numLock = true;
  ShowKeyStates(d.p.ctx.ui);
  // Without Caps the text is 15 characters, from column 41 to 55, with bars where Caps would
  // stand.
  EXPECT_EQ(d.p.Text(kBottom, kRight - 17, 15), Edged("=Ins=======Num="));
}

TEST(ShowKeyStates, CapsOffRedrawsOneColumnFurtherRight) {
  Dialog d;
  d.p.console.locks.capsLock = true;
  ShowKeyStates(d.p.ctx.ui);
  d.p.console.locks.capsLock = false;
  ShowKeyStates(d.p.ctx.ui);
  // Both texts end at column 55, but the one without Caps is a character shorter. "Ovr" moves from
  // column 41 to 42, and column 41 must become a bar again.
  EXPECT_EQ(d.p.Text(kBottom, kRight - 18, 18), Edged("==Ovr============="));
  EXPECT_EQ(d.p.Text(kBottom, kRight - 16, 3), "Ovr");
}

TEST(ShowKeyStates, ScrollLockAloneRedrawsNothing) {
  Dialog d;
  ShowKeyStates(d.p.ctx.ui);
  WriteTextAt(d.p.ctx.ui, kBottom, kRight - 16, "xxx");
  // Scroll Lock has no indicator, so its change alone must leave the "xxx" standing.
  d.p.console.locks.scrollLock = true;
  ShowKeyStates(d.p.ctx.ui);
  EXPECT_EQ(d.p.Text(kBottom, kRight - 16, 3), "xxx");
}

TEST(ShowKeyStates, TwoCallsWithoutChangeDrawOnce) {
  Dialog d;
  ShowKeyStates(d.p.ctx.ui);
  EXPECT_EQ(d.p.Text(kBottom, kRight - 16, 3), "Ovr");
  WriteTextAt(d.p.ctx.ui, kBottom, kRight - 16, "xxx");
  ShowKeyStates(d.p.ctx.ui);
  EXPECT_EQ(d.p.Text(kBottom, kRight - 16, 3), "xxx");
  // A remembered state of 99 forces the next draw.
  d.p.ctx.ui.editor.shownCaps = 99;
  ShowKeyStates(d.p.ctx.ui);
  EXPECT_EQ(d.p.Text(kBottom, kRight - 16, 3), "Ovr");
}

TEST(ShowKeyStates, InsertToggleRedraws) {
  Dialog d;
  ShowKeyStates(d.p.ctx.ui);
  // The program's own flag is enough to cause a redraw; no console lock changes here.
  d.p.ctx.ui.editor.insertState = true;
  ShowKeyStates(d.p.ctx.ui);
  EXPECT_EQ(d.p.Text(kBottom, kRight - 16, 3), "Ins");
}

TEST(ShowKeyStates, WithoutADialogDrawsNothing) {
  TestProgram p;
  // An all-zero window means that no dialog is open.
  p.ctx.ui.dialogWindow = {};
  const ScreenImage before = p.ctx.ui.screen.cells;
  ShowKeyStates(p.ctx.ui);
  EXPECT_EQ(p.ctx.ui.screen.cells, before);
}

}  // namespace
