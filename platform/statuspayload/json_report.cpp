/*
 * Turns one error site into members of a status's JSON text, all written through m_Cursor. The
 * constructor places it at the root object's closing brace, and each insertion that fits leaves it
 * at the closing brace of the open object, so chained calls append in order. A null cursor
 * position turns the remaining calls into no-ops.
 */
#include "json_report.h"

#include "qxkrel/status.h"

namespace nQXKREL000
{

tJsonReport::tJsonReport(tJsonStatus& a_rStatus, i32 a_Code, const char* a_pErrorConstant, std::source_location a_Where)
{
    if (a_rStatus.IsError() || !a_rStatus.SetCode(a_Code)) return;
    // Without a buffer, or with a text that does not parse, only the code is reported.
    if (!a_rStatus.Grow(kJsonEmptyCapacity) || !a_rStatus.m_pJson) return;
    char* l_pEnd = JsonFindEnd(a_rStatus.m_pJson);
    if (!l_pEnd) return;
    m_Cursor = MakeJsonCursor(a_rStatus, l_pEnd);
    if (a_pErrorConstant) JsonAddStringRetry(m_Cursor, kJsonErrorConstantKey, a_pErrorConstant);
    AppendStatusLocationJson(
        m_Cursor, tJsonLocation{a_Where.file_name(), static_cast<i32>(a_Where.line()), nQXKRELS100::kModuleName});
}

tJsonReport& tJsonReport::Add(const char* a_pKey, const char* a_pValue)
{
    JsonAddStringRetry(m_Cursor, a_pKey, a_pValue ? a_pValue : "");
    return *this;
}

tJsonReport& tJsonReport::Add(const char* a_pKey, const std::string& a_rValue)
{
    JsonAddStringRetry(m_Cursor, a_pKey, a_rValue);
    return *this;
}

tJsonReport& tJsonReport::AddInt(const char* a_pKey, i32 a_Value)
{
    JsonAddIntRetry(m_Cursor, a_pKey, a_Value);
    return *this;
}

tJsonReport& tJsonReport::OpenObject(const char* a_pKey)
{
    if (JsonOpenObjectRetry(m_Cursor, a_pKey)) ++m_OpenObjects;
    return *this;
}

tJsonReport& tJsonReport::CloseObject()
{
    // The count stops an unmatched call from stepping past the root's brace onto the NUL.
    if (m_OpenObjects > 0 && m_Cursor.m_pPosition)
    {
        --m_OpenObjects;
        ++m_Cursor.m_pPosition; // from the object's closing brace to just after it
    }
    return *this;
}

} // namespace nQXKREL000
