// Lends a tJsonStatus to code that holds a tStatus. Build one on the stack before the calls that report
// into a tJsonStatus and hand them Json(); its destruction merges the outcome into the tStatus:
//
//     tStatusTranslator l_Translator(a_rStatus);
//     m_Wrapper.OpenSession(0, l_Translator.Json());
#pragma once

#include "json_status.h"
#include "qxkrel/status.h"

namespace nQXKREL000
{

class tStatusTranslator
{
public:
    // Binds the target and copies its code and location into the embedded status (ToJson).
    explicit tStatusTranslator(nQXKRELS100::tStatus& a_rTarget);
    // Merges into the target (MergeInto), then Reset.
    ~tStatusTranslator();
    tStatusTranslator(const tStatusTranslator&) = delete;
    tStatusTranslator& operator=(const tStatusTranslator&) = delete;

    tJsonStatus& Json() { return m_Json; }
    const tJsonStatus& Json() const { return m_Json; }

    // A nonzero code with "file", "line" ("%u") and "component" when the record is full and has them.
    static void ToJson(const nQXKRELS100::tStatus& a_rSource, tJsonStatus& a_rTarget);
    // The code with the last 9 characters of "component", the last 100 of "file" and "line", under the
    // severity rule; nothing when the JSON code is 0 or the target already holds an error.
    static void MergeInto(const tJsonStatus& a_rSource, nQXKRELS100::tStatus& a_rTarget);
    // Code 0, buffer freed.
    void Reset();

private:
    nQXKRELS100::tStatus* m_pTarget;
    tJsonStatus m_Json;
};

} // namespace nQXKREL000
