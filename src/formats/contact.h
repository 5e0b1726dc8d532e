// A contact as cards and contact tables carry it: UTF-8 texts, every
// telephone number and address the file gave, before it is fitted into a
// name record (contact_record.h) or after it was taken out of one.
#pragma once

#include <string>
#include <vector>

struct CardPhone {
  std::string number;               // as written: "+1 (212) 555-1234", "555.1234"
  std::vector<std::string> types;   // lower case: "cell", "work", "voice", ...
  int preference = 0;               // 1 (most preferred) to 100; 0 when none was given
  int property = -1;                // its property's index in the card read, else -1
  // The telephone field of a record the number was taken from or is for
  // (1 or 2), when the file says so (a column "Phone 2"); else 0.
  int recordField = 0;
};

struct CardAddress {
  std::string poBox;
  std::string extended;  // suite, apartment
  std::string street;
  std::string city;
  std::string region;      // state
  std::string postalCode;  // as written: "10001", "10001-1234"
  std::string country;
  std::vector<std::string> types;
  int preference = 0;
  int property = -1;  // its property's index in the card read, else -1
};

struct CardContact {
  std::string firstName;      // given name
  std::string lastName;       // family name
  std::string title;          // honorific prefix: "Mr", "Dr"
  std::string suffix;         // honorific suffix: "Jr.", "PhD"
  std::string formattedName;  // the name as written whole (vCard FN, "Display Name")
  std::string organization;   // first part of ORG / "Company"
  bool isCompany = false;     // the card is a firm's (X-ABShowAs:COMPANY, KIND:org)
  std::vector<CardAddress> addresses;  // in file order
  std::vector<CardPhone> phones;       // in file order
  std::vector<std::string> notes;      // lines of the notes
  std::string uid;
  int line = 0;  // the line of the file where the contact starts (1 is the first)
};

// Something a reader could not take, at a line of its input.
struct ReadProblem {
  int line = 0;
  std::string message;  // "card without END:VCARD", "row has 3 cells, the header 12"
  // Only said: everything of the card was read (a parameter without a name
  // passed over, an unknown character set read as another), so a sync may
  // use it and write it back.
  bool cardWhole = false;
};

struct ContactsRead {
  std::vector<CardContact> contacts;
  std::vector<ReadProblem> problems;
  // Properties or columns that have no field here, each named once in the
  // order first met ("EMAIL", "BDAY"; "E-mail Address").
  std::vector<std::string> ignored;
};
