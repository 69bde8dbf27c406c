// Reads members back out of a status's JSON text, for tests that check what a report carries.
#pragma once

#include "statuspayload/json_reader.h"

#include <initializer_list>
#include <optional>
#include <string>

namespace nKavriTest
{

// The member reached through a_Path (names of nested objects, from the top): decoded for a string, its
// JSON text for anything else; nothing when a name along the path is missing.
inline std::optional<std::string> JsonMember(const char* a_pText, std::initializer_list<const char*> a_Path)
{
    if (!a_pText) return std::nullopt;
    const char* l_pPosition = a_pText;
    for (const char* l_pName : a_Path)
    {
        l_pPosition = nQXKREL000::JsonFindMember(l_pPosition, l_pName);
        if (!l_pPosition) return std::nullopt;
    }
    nQXKREL000::JsonToken l_Token;
    if (!nQXKREL000::JsonParseValue(l_pPosition, &l_Token)) return std::nullopt;
    if (l_Token.m_Type != nQXKREL000::kJsonTokenString) return std::string(l_Token.m_pText, l_Token.m_Length);
    std::string l_Text(l_Token.m_Length + 1, '\0');
    l_Text.resize(nQXKREL000::JsonDecodeString(l_Token, l_Text.data(), l_Text.size()));
    return l_Text;
}

} // namespace nKavriTest
