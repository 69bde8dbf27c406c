// The data tree manager: hierarchical configuration stores addressed by URL, "<scheme>://<path>". A handler
// registered for a scheme turns the path into a node; a node has named children and named attributes.
#pragma once

#include "attribute_value.h"
#include "data_tree_status.h"
#include "qxkrel/types.h"
#include "statuspayload/json_status.h"

#include <list>
#include <memory>
#include <string>

namespace nQXDTM000
{

using nQXKREL000::tJsonStatus;

// Separates the scheme from the path in a URL; a scheme includes it.
inline constexpr const char* kSchemeSeparator = "://";

// A node of a data tree. Nodes come from Open or OpenChild and are given back with Release. Every operation
// does nothing when the status already holds an error, and then returns null, an empty list or an empty
// value. A node is used by one thread at a time.
class iDataTreeManager
{
public:
    class iHandlerRegistration;

    // Finds the handler whose scheme equals the URL's (case-sensitive) and has it make the node for the
    // rest of the URL. No "://" or no such handler gives -26657; a node whose making reported an error is
    // destroyed and null returned.
    static iDataTreeManager* Open(const std::string& a_rUrl, tJsonStatus& a_rStatus);

    // Deletes the node.
    virtual void Release() = 0;
    // A copy of the named attribute; a missing one gives -26653 and an empty value.
    virtual tAttributeValue GetAttribute(const std::string& a_rName, tJsonStatus& a_rStatus) = 0;
    // A new node for the named child, which the caller releases; a missing child gives -26654 and null.
    virtual iDataTreeManager* OpenChild(const std::string& a_rName, tJsonStatus& a_rStatus) = 0;
    virtual std::list<std::string> GetChildNames(tJsonStatus& a_rStatus) = 0;
    virtual std::list<std::string> GetAttributeNames(tJsonStatus& a_rStatus) = 0;
    virtual ~iDataTreeManager() = default;
};

// One URL scheme handler. Building one puts it at the front of the process-wide handler list; destroying it
// takes it out again. The list is not locked: it changes only during static initialisation and at exit,
// when no other thread runs library code.
class iDataTreeManager::iHandlerRegistration
{
public:
    explicit iHandlerRegistration(std::string a_Scheme);
    virtual ~iHandlerRegistration();
    iHandlerRegistration(const iHandlerRegistration&) = delete;
    iHandlerRegistration& operator=(const iHandlerRegistration&) = delete;

    // A new node for a_rPath (the URL after the scheme), or null with the failure in the status.
    virtual iDataTreeManager* Create(const std::string& a_rPath, tJsonStatus& a_rStatus) = 0;

    const std::string& Scheme() const { return m_Scheme; }
    const iHandlerRegistration* Next() const { return m_pNext; }
    // The head of the handler list, the registration made last.
    static const iHandlerRegistration* First();

private:
    friend class iDataTreeManager; // Open walks the list

    iHandlerRegistration* m_pNext = nullptr;
    std::string m_Scheme;
};

// Gives a node back through Release; for holding nodes in a scope.
struct tDataTreeNodeReleaser
{
    void operator()(iDataTreeManager* a_pNode) const
    {
        if (a_pNode) a_pNode->Release();
    }
};
using tDataTreeNodePtr = std::unique_ptr<iDataTreeManager, tDataTreeNodeReleaser>;

} // namespace nQXDTM000
