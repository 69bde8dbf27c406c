// The rules by which every description class reads its keys, and the copies its getters hand out.
// Descriptions are never written.
#pragma once

#include "description_names.h"
#include "pxidrivertools/driver_tools_status.h"
#include "pxidrivertools/inifile/ini_file.h"
#include "qxkrel/status.h"

#include <string>

namespace nKavri_3_0
{

using nQXKRELS100::tStatus;

// An optional key read with the caller's status: its absence (-313322) is no failure, so the status
// goes back to success; any other code stays.
void ForgiveMissingKey(tStatus& a_rStatus);

// An optional key read with a status of its own: its absence is no failure, any other failure is merged
// into the caller's status.
template <class tRead>
void ReadOptionalKey(tStatus& a_rStatus, tRead&& a_Read)
{
    if (a_rStatus.IsError()) return;
    tStatus l_Own;
    a_Read(l_Own);
    if (l_Own.Code() != ::nQxPxiDriverTools_1_0::kStatusIniNoKey) a_rStatus.MergeFrom(l_Own);
}

// A Yes/No key: exactly "Yes" is true, exactly "No" or a missing key false; anything else -313323.
bool ReadYesNoKey(::nQxPxiDriverTools_1_0::iIniFile& a_rIni, const char* a_pSection, const char* a_pKey,
                  tStatus& a_rStatus);

// An optional unsigned flag read on demand: value != 0; a missing or unreadable value is false.
bool ReadOptionalFlag(::nQxPxiDriverTools_1_0::iIniFile& a_rIni, const char* a_pSection, const char* a_pKey);

// A getter's copy of a text or a list of texts: nothing happens when the status holds an error; memory
// exhaustion gives -52000.
template <class tText>
void CopyText(const tText& a_rFrom, tText& a_rTo, tStatus& a_rStatus)
{
    CatchBadAlloc(a_rStatus, [&] {
        if (&a_rFrom != &a_rTo) a_rTo = a_rFrom;
    });
}

} // namespace nKavri_3_0
