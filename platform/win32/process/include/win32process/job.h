// Job objects: a program started in a job has every process it starts
// counted in that job, wherever they go (a child it leaves running once it
// has ended, a grandchild whose parent ended), and a completion port
// associated with the job is told as each of them ends and when the last
// has ended.
//
// What is kept of Windows' job objects:
//   - a job is unnamed (CreateJobObjectW with no name and no security);
//   - a process joins its job as it is started, by the startup attribute
//     PROC_THREAD_ATTRIBUTE_JOB_LIST (CreateProcessW with
//     EXTENDED_STARTUPINFO_PRESENT, or win32::CreateProcessFromFile given
//     a STARTUPINFOEXW, its cb that size), never later;
//   - SetInformationJobObject associates a completion port
//     (JobObjectAssociateCompletionPortInformation), which gets
//     JOB_OBJECT_MSG_EXIT_PROCESS as each process of the job ends and
//     JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO once none is left, the process id
//     in place of the OVERLAPPED pointer, the association's key as the key;
//   - QueryInformationJobObject lists the job's live processes
//     (JobObjectBasicProcessIdList).
// A completion port is one a single thread waits on at a time
// (GetQueuedCompletionStatus); PostQueuedCompletionStatus wakes it.
//
// On the host a job follows every process its program starts, however
// many, on descriptors whose number does not grow with them: by the
// system's process events where it gives them (root, in the host's first
// network namespace), else by a look at every process whenever the job is
// asked or its port waited on (at a short fixed interval while anything is
// followed).
// The starting process becomes its children's subreaper once it makes a
// job: a process a program of a job leaves behind as it ends stays below
// the starter rather than going to the host's first process, so that a
// look still finds it; one such a look finds with no parent of its own
// known (where events were lost, or there are none) counts in the job
// whose process ended last, or else in the job started last. A job one of
// whose processes could not be followed (the system refused the look)
// is never told empty, and says why (win32::WhyJobIsNotFollowed).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "win32core/types.h"
#include "win32process/process.h"

struct OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;
using PULONG_PTR = ULONG_PTR*;

struct PROC_THREAD_ATTRIBUTE_LIST;
using LPPROC_THREAD_ATTRIBUTE_LIST = PROC_THREAD_ATTRIBUTE_LIST*;

struct STARTUPINFOEXW {
  STARTUPINFOW StartupInfo;
  LPPROC_THREAD_ATTRIBUTE_LIST lpAttributeList;
};

#define EXTENDED_STARTUPINFO_PRESENT 0x00080000u
#define PROC_THREAD_ATTRIBUTE_JOB_LIST 0x0002000Du

#define JobObjectBasicProcessIdList 3
#define JobObjectAssociateCompletionPortInformation 7

#define JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO 4u
#define JOB_OBJECT_MSG_EXIT_PROCESS 7u

struct JOBOBJECT_ASSOCIATE_COMPLETION_PORT {
  PVOID CompletionKey;
  HANDLE CompletionPort;
};

struct JOBOBJECT_BASIC_PROCESS_ID_LIST {
  DWORD NumberOfAssignedProcesses;
  DWORD NumberOfProcessIdsInList;
  ULONG_PTR ProcessIdList[1];
};

#ifndef ERROR_NOT_SUPPORTED
#define ERROR_NOT_SUPPORTED 50L
#endif
#ifndef ERROR_MORE_DATA
#define ERROR_MORE_DATA 234L
#endif

BOOL InitializeProcThreadAttributeList(LPPROC_THREAD_ATTRIBUTE_LIST lpAttributeList, DWORD dwAttributeCount,
                                       DWORD dwFlags, SIZE_T* lpSize);
BOOL UpdateProcThreadAttribute(LPPROC_THREAD_ATTRIBUTE_LIST lpAttributeList, DWORD dwFlags, DWORD_PTR Attribute,
                               PVOID lpValue, SIZE_T cbSize, PVOID lpPreviousValue, SIZE_T* lpReturnSize);
void DeleteProcThreadAttributeList(LPPROC_THREAD_ATTRIBUTE_LIST lpAttributeList);

HANDLE CreateJobObjectW(SECURITY_ATTRIBUTES* lpJobAttributes, LPCWSTR lpName);
BOOL SetInformationJobObject(HANDLE hJob, int JobObjectInformationClass, LPVOID lpJobObjectInformation,
                             DWORD cbJobObjectInformationLength);
// The list holds as many ids as fit; ERROR_MORE_DATA where not all did.
BOOL QueryInformationJobObject(HANDLE hJob, int JobObjectInformationClass, LPVOID lpJobObjectInformation,
                               DWORD cbJobObjectInformationLength, LPDWORD lpReturnLength);

// Only a new port (INVALID_HANDLE_VALUE, no existing port).
HANDLE CreateIoCompletionPort(HANDLE FileHandle, HANDLE ExistingCompletionPort, ULONG_PTR CompletionKey,
                              DWORD NumberOfConcurrentThreads);
// FALSE with WAIT_TIMEOUT (and a null *lpOverlapped) where nothing came in
// time.
BOOL GetQueuedCompletionStatus(HANDLE CompletionPort, LPDWORD lpNumberOfBytesTransferred, PULONG_PTR lpCompletionKey,
                               LPOVERLAPPED* lpOverlapped, DWORD dwMilliseconds);
BOOL PostQueuedCompletionStatus(HANDLE CompletionPort, DWORD dwNumberOfBytesTransferred, ULONG_PTR dwCompletionKey,
                                LPOVERLAPPED lpOverlapped);

namespace win32 {
// Why a process of the job could not be followed (then the job is never
// told empty); empty where every one is.
std::u16string WhyJobIsNotFollowed(HANDLE job);

// The ids of the job's live processes as QueryInformationJobObject lists
// them, at most `most`, read from the list's bytes: its array is declared
// of one id, so no id past the first is read through it. *all, where
// given, counts the job's processes in all (0 where the query failed).
std::vector<ULONG_PTR> JobsProcesses(HANDLE job, std::size_t most, DWORD* all = nullptr);
}  // namespace win32
