#include "notifications/last_status.h"

#include <cstring>
#include <string_view>

namespace nKavri_3_0
{

namespace
{

// Copies at most the field's size less one characters and terminates; the rest of the field stays zero.
template <std::size_t N>
void CopyTruncated(char (&a_rField)[N], std::string_view a_Text)
{
    std::memset(a_rField, 0, N);
    std::memcpy(a_rField, a_Text.data(), a_Text.size() < N ? a_Text.size() : N - 1);
}

// The text after the last "/", or else after the last "\", or else the whole text.
std::string_view FileNameOf(std::string_view a_Path)
{
    std::size_t l_Cut = a_Path.rfind('/');
    if (l_Cut == std::string_view::npos) l_Cut = a_Path.rfind('\\');
    return l_Cut == std::string_view::npos ? a_Path : a_Path.substr(l_Cut + 1);
}

std::string_view BoundedText(const char* a_pText, std::size_t a_Capacity)
{
    return std::string_view(a_pText, strnlen(a_pText, a_Capacity));
}

} // namespace

tLastStatus MakeLastStatus(const nQXKRELS100::tStatus& a_rStatus)
{
    tLastStatus l_Record{};
    l_Record.code = a_rStatus.Code();
    if (a_rStatus.IsFull())
    {
        CopyTruncated(l_Record.component, BoundedText(a_rStatus.m_Component, sizeof(a_rStatus.m_Component)));
        CopyTruncated(l_Record.file, FileNameOf(BoundedText(a_rStatus.m_File, sizeof(a_rStatus.m_File))));
        l_Record.line = a_rStatus.m_Line;
    }
    return l_Record;
}

} // namespace nKavri_3_0
