// One named value of a data tree node. Every value has a text; an integer value also has its number.
#pragma once

#include "qxkrel/types.h"
#include "statuspayload/json_status.h"

#include <string>
#include <utility>

namespace nQXDTM000
{

using nQXKREL000::tJsonStatus;

inline constexpr i32 kAttributeTypeText = 0;
inline constexpr i32 kAttributeTypeInteger = 1;

class tAttributeValue
{
public:
    tAttributeValue() = default;
    // A text value.
    explicit tAttributeValue(std::string a_Text) : m_Text(std::move(a_Text)) {}
    // An integer value with its text form.
    tAttributeValue(std::string a_Text, u32 a_Integer)
        : m_Type(kAttributeTypeInteger), m_Text(std::move(a_Text)), m_Integer(a_Integer)
    {
    }

    i32 Type() const { return m_Type; }
    bool IsInteger() const { return m_Type == kAttributeTypeInteger; }

    // The text, whatever the type; empty when the status already holds an error.
    std::string GetString(tJsonStatus& a_rStatus) const;
    // The number of an integer value; a text value gives -26656 and 0, as does an error already held.
    u32 GetInteger(tJsonStatus& a_rStatus) const;

private:
    i32 m_Type = kAttributeTypeText;
    std::string m_Text;
    u32 m_Integer = 0;
};

} // namespace nQXDTM000
