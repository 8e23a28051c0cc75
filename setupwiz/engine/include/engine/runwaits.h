// The run's waits, and the records' look each takes first.
//
// Every record of the product names what its user starts or loads (the
// Add/Remove entry, the setup key, the shortcuts, the shell extension's
// class keys), and a program of the run (a package, a prerequisite, a
// Windows Installer package, regsvr32.exe, msiexec.exe, the product's
// own program, the registration helper, the uninstaller, a document that
// is a program) may leave any folder they name open to another account.
// So the run never goes on waiting with them unjudged: right after each
// program it starts ends, and before it waits on anyone or anything (a
// box, a page, the folder browser, the next program), the records' look
// the flow gives (JudgeRecordsBeforeEachWait) judges them all, and what
// names a folder another account may change is removed or taken out of
// view; the only window left is a program's own run.
//
// A look is owed once the run has waited since its last look: from the
// moment the run names its records, from the start of each program until
// its end, and from the start of each box, page or browser (it may be up
// for long, while another process acts). Each wait takes the look owed,
// once: the look right after a program is the one the box or page that
// follows it waits with, never a second one. The looks are taken one at a
// time, the run's last among them, whatever thread takes one: a wait on
// another thread waits for the look under way, and a wait that comes up
// inside a look (a box of its own) takes none.
//
// What the looks refused, and removed, is kept until it is said: in the
// next failure's box (ShowFailureBox), after its own text, by the
// uninstall once its uninstaller has started, or by the run's last look.
#pragma once

#include "engine/refusal.h"
#include "engine/runthreads.h"
#include "win32core/cstring.h"

// The records' look: its refusal where it refused.
using RecordsLook = Refusal<> (*)();

// From here on every wait takes `look` first: the run names its records.
// A look is owed at once.
void JudgeRecordsBeforeEachWait(RecordsLook look);
// From here on no wait takes a look: the run's last look is being taken,
// or the uninstaller, once started, has the records to remove. What the
// looks refused until then stays to be said.
void EndJudgingRecordsBeforeWaits();

// A box, a page or the folder browser is about to wait on its user: the
// look owed taken, and one owed from here.
void TheRunWaits();
// A program of the run is about to start: the look owed taken, and one
// owed from here until the program's end.
void TheRunStartsAProgram();
// That program has ended, or could not start: the look owed since its
// start taken at once.
void AProgramOfTheRunEnded();
// The look owed, where one is, taken now, and none owed after it: a box
// about to say what the looks refused takes it before its text, so that
// the box, waiting, owes no second one.
void TakeTheLookOwed();

// Whether a process a program of the run started runs on after that
// program's end (a service, an updater, a program it handed over to):
// while one does, every wait takes the look at its start, owed or not.
void ProcessesTheRunsProgramsLeftRun(bool running);
// Such a process has ended: the look is owed, and taken at once where no
// thread of the run is at work (AllOfTheRunsThreadsWait, engine/runthreads.h),
// else by the thread at work at its next program or wait. Called from any
// thread.
void AProcessAProgramLeftEnded();

// Runs `step` while no look is under way, none beginning until it has run:
// at once where this thread is taking a look (a box of a look's own).
void ApartFromTheLooks(void (*step)());

// The run's end: no wait takes a look from here (EndJudgingRecordsBeforeWaits);
// `look`, where given, taken as the run's last, one at a time with any
// look under way, and what every look of the run refused and nobody was
// told yet given back (as WhatTheLooksRefused: each refusal once, the
// last look's among them).
CString JudgeRecordsAtTheEnd(RecordsLook look);

// What the looks since it was last asked refused, each look's refusal
// once, in their order ("; " between them); empty where they refused
// nothing. Said by the caller from here on: asked again, it is empty.
CString WhatTheLooksRefused();

namespace runwaits_test {
// Back to a run that has named no records, nothing owed or unsaid.
void Reset();
}  // namespace runwaits_test
