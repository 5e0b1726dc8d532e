#include "e2e/program_session.h"

#include <gtest/gtest.h>

namespace e2e {

NameRecord RecordOf(const Contact& c) {
  NameRecord record;
  record.fill(' ');
  SetField(record, name_field::kFirstName, c.first);
  SetField(record, name_field::kLastName, c.last);
  SetField(record, name_field::kTitle, c.title);
  SetField(record, name_field::kStreet, c.street);
  SetField(record, name_field::kSuite, c.suite);
  SetField(record, name_field::kCity, c.city);
  SetField(record, name_field::kState, c.state);
  SetField(record, name_field::kZip, c.zip);
  SetField(record, name_field::kPhone1, c.phone1);
  SetField(record, name_field::kPhone2, c.phone2);
  SetField(record, name_field::kNotes1, c.notes1);
  SetField(record, name_field::kNotes2, c.notes2);
  return record;
}

void WriteContactFiles(const std::string& directory, const std::vector<Contact>& contacts) {
  TestProgram p;
  ASSERT_TRUE(OpenDataFile(p.ctx, directory + "ADDRIBOX.DAT"));
  int entry = 2;
  for (const Contact& contact : contacts) {
    const int recordNumber = entry;
    p.ctx.records.buffer = RecordOf(contact);
    WriteRecord(p.ctx, recordNumber);
    p.ctx.records.keys.SetEntry(entry, *MakeKeyEntry(p.ctx.records.buffer, recordNumber, 'L'));
    ++entry;
  }
  SaveKeyTable(p.ctx, directory + "ADDRIBOX.KEY");
  CloseDataFile(p.ctx);
}

bool PassBanner(PtySession& session) {
  if (!session.WaitForText(7, 17, "ADDRIBOX:")) return false;
  // The first five seconds do not count; a key after them ends the banner.
  if (!session.WaitForQuiet(5300, 9000)) return false;
  session.Type(" ");
  return true;
}

void AddName(PtySession& session, const std::string& first, const std::string& last) {
  session.Type(keys::kInsert);
  ASSERT_TRUE(session.WaitForTextAnywhere(" [Name Details] ")) << session.Dump();
  session.Type(first + "\r\r" + last + "\r");
  for (int i = 0; i < 11; ++i) session.Type("\r");
  ASSERT_TRUE(session.WaitForTextAnywhere(last + ", " + first)) << session.Dump();
}

std::unique_ptr<PtySession> StartListWithoutResidence(const std::string& directory,
                                                      std::vector<std::string> moreArguments) {
  PtyOptions options;
  options.arguments = {"/NOTSR", "/HOME=" + directory};
  options.arguments.insert(options.arguments.end(), moreArguments.begin(), moreArguments.end());
  options.workingDirectory = directory;
  auto session = std::make_unique<PtySession>(options);
  EXPECT_TRUE(PassBanner(*session)) << session->Dump();
  EXPECT_TRUE(session->WaitForText(5, 22, " [Contact's Name] ")) << session->Dump();
  return session;
}

}  // namespace e2e
