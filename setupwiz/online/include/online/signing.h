// Signed form requests to the information server: the signature over the
// request path and the sorted parameters, the time stamp, and the POST.
#pragma once

#include <map>

#include "win32core/cstring.h"

// Parameters by name, in ordinal order of the UTF-16 code units.
using CParamMap = std::map<CString, CString>;

// The upper-case hexadecimal MD5 of path + "?" + the sorted "name=value"
// entries of the non-empty parameters other than "sign", joined with "&" and
// ended by the key entry.
CString MakeSignature(const CString& strPath, const CParamMap& params);

// Milliseconds since 1970-01-01 UTC, counted in whole seconds.
CString GetTimestamp();

// Posts the parameters, with "sign" added, as a form to baseAddress + path.
// False when the POST fails; the response is then left as it was.
bool PostSignedForm(const CString& strBaseAddress, const CString& strPath, const CParamMap& params,
                    CString& strResponse);
