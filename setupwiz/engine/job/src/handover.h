// The look at what a log handed to the uninstaller names, taken right
// before the uninstaller starts (an uninstall's and a roll-back's): every
// drive name its lines hold, where it leads now. What fails is not handed
// over, and what was withheld is said.
#pragma once

#include <string>
#include <vector>

#include "win32core/cstring.h"

// A line of the log that says what a run left, and why ("Left: <what>").
CString LeftLine(const CString& what);

// The one look at what a log handed to the uninstaller names in the
// folder `folder`: the folder as its name leads now, walked from the drive's
// folder through no link the user's account made, and no level of it, the
// folder itself included, letting another account change it
// (ReliedOnNames, LookAtReliedOn). A package that left a level open fails.
// A name that leads to nothing (the folder moved away) is looked at where
// the nearest level there is: only an account that may write there could
// make what is missing. "<level><how>" where it fails; empty where it
// passes.
CString WhyNamesInFail(const CString& folder);

// What a look withheld, and why ("<level><how>"): every name in the folder
// `name`, or, `itself` set, only the lines naming the file `name`, the
// folder it lies in passing.
struct Withheld {
  CString name;
  CString why;
  bool itself = false;
};

// What a log handed to the uninstaller keeps after the one look at every
// name it holds: each line whose every name passes, both the folder it lies
// in (WhyNamesInFail) and the entry itself, and what failed. A
// "CreateShortCut:" line's target is read as the log's form writes it: the
// one blank before its closing quote is the form's, not the name's.
struct HandedLook {
  std::string kept;
  std::vector<Withheld> withheld;
};
HandedLook LookAtHandedLog(const std::string& log);

// The log's lines that say what a look withheld, and why.
std::string WithheldLines(const std::vector<Withheld>& withheld);

// What the run says of names it did not hand over: each folder or file,
// with why, and what an administrator must do; empty where none was
// withheld.
CString WithheldSaid(const std::vector<Withheld>& withheld);
