// Internet functions of the Windows stand-in: the constants, error codes and
// free functions of the platform's internet layer that the installer uses.
// The session classes built on them are in win32/afxinet.h.
//
// Transfers are real HTTP and HTTPS exchanges (through libcurl). HTTPS
// always verifies the server certificate's chain, name and dates against the
// machine's trusted roots (see SetTrustedRootsFile); nothing here relaxes it.
#pragma once

#include <string>

#include "win32core/types.h"

using INTERNET_PORT = WORD;

#define INTERNET_DEFAULT_HTTP_PORT 80
#define INTERNET_DEFAULT_HTTPS_PORT 443
#define INTERNET_INVALID_PORT_NUMBER 0

// Access types of a session.
#define INTERNET_OPEN_TYPE_PRECONFIG 0
#define INTERNET_OPEN_TYPE_DIRECT 1
#define PRE_CONFIG_INTERNET_ACCESS INTERNET_OPEN_TYPE_PRECONFIG

// Request and session flags. The stand-in has no cache, so the cache flags
// are accepted and change nothing.
#define INTERNET_FLAG_RELOAD 0x80000000u
#define INTERNET_FLAG_EXISTING_CONNECT 0x20000000u
#define INTERNET_FLAG_DONT_CACHE 0x04000000u
#define INTERNET_FLAG_SECURE 0x00800000u
#define INTERNET_FLAG_NO_AUTO_REDIRECT 0x00200000u
#define INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP 0x00008000u
#define INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS 0x00004000u

// Options (milliseconds).
#define INTERNET_OPTION_CONNECT_TIMEOUT 2
#define INTERNET_OPTION_SEND_TIMEOUT 5
#define INTERNET_OPTION_RECEIVE_TIMEOUT 6
// Stand-in option: the longest a request may take from its send (connecting
// included) to the last byte of the response read; past it the request fails
// with ERROR_INTERNET_TIMEOUT. 0 (the default) sets no limit.
#define INTERNET_OPTION_REQUEST_DEADLINE 0x7F01

// Service types.
#define INTERNET_SERVICE_HTTP 3

// Request headers and sends.
#define HTTP_ADDREQ_FLAG_ADD_IF_NEW 0x10000000u
#define HTTP_ADDREQ_FLAG_ADD 0x20000000u
#define HSR_SYNC 0x00000004u
#define HSR_INITIATE 0x00000008u

// Response queries.
#define HTTP_QUERY_CONTENT_LENGTH 5
#define HTTP_QUERY_STATUS_CODE 19
#define HTTP_QUERY_FLAG_NUMBER 0x20000000u

#define HTTP_STATUS_OK 200

// Connection checks.
#define FLAG_ICC_FORCE_CONNECTION 0x00000001u
#define INTERNET_CONNECTION_LAN 0x02u

// Error codes of the internet layer.
#define ERROR_INTERNET_TIMEOUT 12002L
#define ERROR_INTERNET_INTERNAL_ERROR 12004L
#define ERROR_INTERNET_INVALID_URL 12005L
#define ERROR_INTERNET_UNRECOGNIZED_SCHEME 12006L
#define ERROR_INTERNET_NAME_NOT_RESOLVED 12007L
#define ERROR_INTERNET_INCORRECT_HANDLE_STATE 12019L
#define ERROR_INTERNET_CANNOT_CONNECT 12029L
#define ERROR_INTERNET_CONNECTION_ABORTED 12030L
#define ERROR_INTERNET_CONNECTION_RESET 12031L
#define ERROR_INTERNET_SEC_CERT_DATE_INVALID 12037L
#define ERROR_INTERNET_SEC_CERT_CN_INVALID 12038L
#define ERROR_INTERNET_HTTP_TO_HTTPS_ON_REDIR 12039L
#define ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR 12040L
#define ERROR_INTERNET_INVALID_CA 12045L
#define ERROR_HTTP_INVALID_SERVER_RESPONSE 12152L
#define ERROR_HTTP_REDIRECT_FAILED 12156L
#define ERROR_INTERNET_SECURITY_CHANNEL_ERROR 12157L

// The text of an internet-layer error code ("" when unknown).
std::u16string InternetErrorText(DWORD dwError);

// TRUE when the machine has a network connection; *lpdwFlags receives how.
// The stand-in machine is always on a LAN.
BOOL InternetGetConnectedState(LPDWORD lpdwFlags, DWORD dwReserved);

// With FLAG_ICC_FORCE_CONNECTION: TRUE when a TCP connection to the host and
// port of the address can be made (within the default connect time-out).
// Without it the stand-in answers like InternetGetConnectedState.
BOOL InternetCheckConnectionW(LPCWSTR lpszUrl, DWORD dwFlags, DWORD dwReserved);

namespace win32 {

// The machine's store of trusted root certificates, as a PEM file. Empty (the
// default) means the trust store of the host system. Stand-in only: tests
// point it at a certificate authority made at test time.
void SetTrustedRootsFile(const std::string& pemPath);
std::string TrustedRootsFile();

}  // namespace win32
