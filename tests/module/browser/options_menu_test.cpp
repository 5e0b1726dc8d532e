// The F10 options menu: choosing by letter, the way back to the list, the
// chirp at every drawing and the removal check.
#include "browser/options_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "records/config_file.h"
#include "browser/name_list.h"
#include "records/record_model.h"
#include "support/test_program.h"
#include "toolkit/screen.h"

namespace {

constexpr uint8_t kScanF1 = 59, kScanF10 = 68, kScanDown = 80, kScanDel = 83;
constexpr int kPromptEndRow = 17, kPromptEndColumn = 46;  // after "Enter an option# "

void PutName(KeyTable& table, int k, const std::string& name, int recordNumber) {
  std::string number = std::to_string(recordNumber);
  number.insert(0, 3 - number.size(), ' ');
  table.SetEntry(k, PadRight(name, 20) + "2125551234" + number);
}

void OpenFiles(ProgramContext& ctx, const TempDirectory& directory) {
  OpenConfigFile(ctx.config, directory.File("ADDRIBOX.CFG"));
  ASSERT_TRUE(OpenDataFile(ctx.records, directory.File("ADDRIBOX.DAT")));
  WriteRecord(ctx.records, 1);  // the data file holds a record, so locating runs
}

// Keys pressed one second apart, after whatever was queued before, so that
// each comes after the menu has discarded the keys typed ahead.
void PressLater(platform::HeadlessConsole& console, platform::Key key) {
  const double last = console.keys.empty() ? console.now : console.keys.back().at;
  console.PressKey(key, last + 1);
}
void TypeLater(platform::HeadlessConsole& console, std::string_view text) {
  for (char c : text) PressLater(console, platform::Key{static_cast<uint8_t>(c), 0});
}

bool AtPrompt(const TextScreen& screen) {
  return screen.cursorRow == kPromptEndRow && screen.cursorColumn == kPromptEndColumn;
}

struct MenuTest : ::testing::Test {
  void SetUp() override {
    OpenFiles(p.ctx, p.directory);
    PutName(p.ctx.records.keys, 2, "Baker, Ann", 1);
    PutName(p.ctx.records.keys, 3, "Smith, Joe", 2);
  }
  void TearDown() override {
    CloseConfigFile(p.ctx.config);
    CloseDataFile(p.ctx.records);
  }
  // Draws the list as BrowseNames leaves it when closed with Esc.
  void DrawList() {
    p.console.Type("\x1b");
    ASSERT_EQ(BrowseNames(p.ctx.forBrowser), kActionClose);
  }
  bool WasRemovalAsked() const {
    const auto& calls = p.frame.calls;
    return std::find(calls.begin(), calls.end(), "CanRemoveResident()") != calls.end();
  }
  TestProgram p;
};

TEST_F(MenuTest, KeysTypedAheadAreDiscarded) {
  p.frame.resident = true;
  p.frame.canRemove = true;
  p.console.Type("u");           // typed before the menu was drawn
  p.console.Type("\x1b", 1.0);   // typed at the prompt
  EXPECT_FALSE(OptionsMenu(p.ctx.forBrowser));
  EXPECT_FALSE(WasRemovalAsked());
  EXPECT_EQ(p.CountSounds(ChirpTones()), 1);  // no dialog brought the menu back
}

TEST_F(MenuTest, OtherKeysOnlyAskAgainWithoutASound) {
  int prompts = 0;
  p.console.onWait = [&](platform::HeadlessConsole&) { prompts += AtPrompt(p.ctx.ui.screen); };
  TypeLater(p.console, "x\r");
  PressLater(p.console, {0, kScanF1});
  PressLater(p.console, {0, kScanDel});   // scan code 83 is "S"
  PressLater(p.console, {0, kScanDown});  // scan code 80 is "P"
  TypeLater(p.console, "\x1b");
  EXPECT_FALSE(OptionsMenu(p.ctx.forBrowser));
  EXPECT_EQ(prompts, 6);
  ASSERT_EQ(p.console.sounds.size(), 1u);
  EXPECT_EQ(p.CountSounds(ChirpTones()), 1);
}

TEST_F(MenuTest, DrawsTheMenuOverTheList) {
  DrawList();
  std::vector<std::string> rows;
  uint8_t letterAttribute = 0, itemAttribute = 0;
  p.console.onWait = [&](platform::HeadlessConsole&) {
    for (int row = 9; row <= 18; ++row) rows.push_back(p.Text(row, 24, 34));
    letterAttribute = p.Attr(11, 28);
    itemAttribute = p.Attr(11, 29);
  };
  TypeLater(p.console, "\x1b");
  OptionsMenu(p.ctx.forBrowser);
  ASSERT_EQ(rows.size(), 10u);
  const std::string edge(32, '\xCD');
  EXPECT_EQ(rows[0], "\xD5 [ Options Menu ] " + edge.substr(0, 14) + "\xB8");
  auto inside = [](const std::string& text) { return "\xB3" + PadRight(text, 32) + "\xB3"; };
  EXPECT_EQ(rows[1], inside(""));
  EXPECT_EQ(rows[2], inside("   Set Default Values"));
  EXPECT_EQ(rows[3], inside("   Locate a Name"));
  EXPECT_EQ(rows[4], inside("   Print Report/Labels"));
  EXPECT_EQ(rows[5], inside("   Un-Install ADDRIBOX"));
  EXPECT_EQ(rows[8], inside("    Enter an option# "));
  EXPECT_EQ(letterAttribute, AttributeOf(15, 0));  // the choice letter is bright
  EXPECT_EQ(itemAttribute, AttributeOf(7, 0));
  EXPECT_EQ(rows[9], "\xD4" + edge.substr(0, 13) + " <Esc>=Close Menu \xCD\xBE");
}

TEST_F(MenuTest, EveryWayBackToTheListRestoresItCellForCell) {
  DrawList();
  const TextScreen list = p.ctx.ui.screen;
  for (const char* keys : {"\x1b", "s\x1b\x1b", "l\x1b\x1b", "p\x1b\x1b"}) {
    SCOPED_TRACE(keys);
    TypeLater(p.console, keys);
    EXPECT_FALSE(OptionsMenu(p.ctx.forBrowser));
    EXPECT_TRUE(p.ctx.ui.screen.cells == list.cells);
    EXPECT_EQ(p.ctx.ui.screen.cursorRow, list.cursorRow);
    EXPECT_EQ(p.ctx.ui.screen.cursorColumn, list.cursorColumn);
  }
}

TEST_F(MenuTest, LowerCaseLettersChooseLikeCapitals) {
  struct Case {
    const char* letter;
    int titleRow, titleColumn;
    std::string title;
  };
  const Case cases[] = {
      {"s", 8, 23, " [ Defaults ] "},
      {"l", 9, 25, " [Enter a Name] "},
      {"p", 9, 23, " [ Print Menu ] "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letter);
    TestProgram q;
    OpenFiles(q.ctx, q.directory);
    bool titleSeen = false;
    q.console.onWait = [&](platform::HeadlessConsole&) {
      titleSeen = titleSeen || q.Text(c.titleRow, c.titleColumn, int(c.title.size())) == c.title;
    };
    TypeLater(q.console, c.letter);
    TypeLater(q.console, "\x1b\x1b");  // out of the dialog, out of the menu
    EXPECT_FALSE(OptionsMenu(q.ctx.forBrowser));
    EXPECT_TRUE(titleSeen);
    EXPECT_EQ(q.CountSounds(ChirpTones()), 2);  // the menu came back
    CloseConfigFile(q.ctx.config);
    CloseDataFile(q.ctx.records);
  }
}

TEST_F(MenuTest, TheMenuChirpsEachTimeItIsShown) {
  std::vector<int> chirpsAtPrompt;
  p.console.onWait = [&](platform::HeadlessConsole&) {
    if (AtPrompt(p.ctx.ui.screen)) chirpsAtPrompt.push_back(p.CountSounds(ChirpTones()));
  };
  TypeLater(p.console, "S\x1bP\x1bL\x1b\x1b");
  EXPECT_FALSE(OptionsMenu(p.ctx.forBrowser));
  EXPECT_EQ(chirpsAtPrompt, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(MenuTest, RemovalAllowedLeavesTheListWith9999AtOnce) {
  struct Case {
    bool resident, canRemove;
  };
  for (const Case c : {Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(c.resident);
    TestProgram q;
    q.frame.resident = c.resident;  // not resident: removal is always possible
    q.frame.canRemove = c.canRemove;
    q.console.PressExtended(kScanF10);
    TypeLater(q.console, "u");
    EXPECT_EQ(BrowseNames(q.ctx.forBrowser), kActionRemove);
    EXPECT_EQ(q.CountSounds(AlarmTones()), 0);
    EXPECT_TRUE(q.console.pauses.empty());
    EXPECT_TRUE(q.console.keys.empty());
  }
}

struct WatchedProgram {
  WatchedProgram() {
    ClearTextScreen(ctx.ui.screen);
    ctx.ui.editor.fieldFill = std::string(80, '.');
  }
  TestProgram base;
  platform::HeadlessConsole& console = base.console;
  ProgramContext& ctx = base.ctx;
};

TEST(MenuRemoval, RefusedRemovalShowsTheBoxForFourSecondsThenTheMenu) {
  WatchedProgram w;
  w.base.frame.resident = true;
  w.base.frame.canRemove = false;
  const ScreenImage before = w.ctx.ui.screen.cells;
  TypeLater(w.console, "U");
  w.console.Type("\x1b", 100);  // long after the box has gone
  EXPECT_FALSE(OptionsMenu(w.ctx.forBrowser));

  ASSERT_EQ(w.console.pauses.size(), 1u);
  EXPECT_EQ(w.console.pauses[0].seconds, 4);
  EXPECT_FALSE(w.console.pauses[0].endedByKey);
  EXPECT_EQ(w.console.pauses[0].waited, 4);
  const ScreenImage& box = w.console.pauses.at(0).shown;
  EXPECT_EQ(TextOf(box, 10, 19, 22), "\xD5 [UnInstall Error!] \xCD");
  EXPECT_EQ(TextOf(box, 11, 19, 44),
            "\xB3 Warning! Unable to UnInstall. Try Later  \xB3");
  EXPECT_EQ(AttrOf(box, 11, 21), AttributeOf(7 + 16, 0));   // "Warning! " blinks
  EXPECT_EQ(AttrOf(box, 11, 30), AttributeOf(15, 0));
  EXPECT_EQ(TextOf(box, 9, 24, 34), std::string(34, ' '));  // over the list, not the menu
  EXPECT_EQ(TextOf(box, 12, 28, 20), std::string(20, '\xCD'));

  // The alarm sounded before the wait; the menu came back with its chirp.
  int alarms = 0;
  for (const auto& sound : w.console.sounds) alarms += sound.tones.size() == AlarmTones().size();
  EXPECT_EQ(alarms, 1);
  int chirps = 0;
  for (const auto& sound : w.console.sounds) chirps += sound.tones.size() == ChirpTones().size();
  EXPECT_EQ(chirps, 2);
  EXPECT_TRUE(w.ctx.ui.screen.cells == before);
}

TEST(MenuRemoval, AKeyEndsTheBoxEarlyAndIsThenDiscarded) {
  WatchedProgram w;
  w.base.frame.resident = true;
  w.base.frame.canRemove = false;
  TypeLater(w.console, "u");
  w.console.Type("s", 2.0);     // pressed while the box is up
  w.console.Type("\x1b", 100);  // the menu's answer
  EXPECT_FALSE(OptionsMenu(w.ctx.forBrowser));
  ASSERT_EQ(w.console.pauses.size(), 1u);
  EXPECT_TRUE(w.console.pauses[0].endedByKey);
  EXPECT_LT(w.console.pauses[0].waited, 4);
  // "s" did not open the defaults: the menu was drawn twice, not three times.
  int chirps = 0;
  for (const auto& sound : w.console.sounds) chirps += sound.tones.size() == ChirpTones().size();
  EXPECT_EQ(chirps, 2);
}

}  // namespace
