// The model's one way to "pxiident.ini", the record of what users identified.
#pragma once

#include "qxkrel/status.h"

#include <list>
#include <string>
#include <vector>

namespace nKavri_3_0
{

using nQXKRELS100::tStatus;

class cPxiComponentKey;
class cPxiChassis;

// Every operation with a status does nothing when the status already holds an error. Keys appended by
// GetKeys belong to the caller. Edits change the content in memory; Save writes it to disk, and only when
// identification writes are enabled.
class iPxiIdentIniWrapper
{
public:
    virtual ~iPxiIdentIniWrapper() = default;

    virtual void Open(tStatus& a_rStatus) = 0;
    virtual void Close() = 0;
    virtual void RegisterChangeHandler(tStatus& a_rStatus) = 0;
    virtual void UnregisterChangeHandler() = 0;
    virtual void GetKeys(u32 a_KindMask, std::vector<cPxiComponentKey*>& a_rKeys, tStatus& a_rStatus) = 0;
    virtual void GetStringAttribute(const cPxiComponentKey* a_pKey, u32 a_Attribute, std::string& a_rValue,
                                    tStatus& a_rStatus) = 0;
    virtual void GetU32Attribute(const cPxiComponentKey* a_pKey, u32 a_Attribute, u32* a_pValue,
                                 tStatus& a_rStatus) = 0;
    virtual void GetTriggerBusList(const cPxiComponentKey* a_pKey, std::list<i32>& a_rBuses, tStatus& a_rStatus) = 0;
    virtual void GetTriggerRoutingSource(const cPxiComponentKey* a_pKey, u8 a_Line, u32* a_pSource,
                                         tStatus& a_rStatus) = 0;
    virtual void GetTriggerRoutingSources(const cPxiComponentKey* a_pKey, std::vector<u32>& a_rSources,
                                          tStatus& a_rStatus) = 0;
    virtual void GetLineReservation(const cPxiComponentKey* a_pKey, u32 a_Bus, u8 a_Line, u32* a_pReservation,
                                    tStatus& a_rStatus) = 0;
    virtual void GetLineReservations(const cPxiComponentKey* a_pKey, std::vector<std::vector<u32>>& a_rReservations,
                                     tStatus& a_rStatus) = 0;
    virtual void AddChassis(cPxiChassis* a_pChassis, tStatus& a_rStatus) = 0;
    virtual void UpdateChassis(cPxiChassis* a_pChassis, tStatus& a_rStatus) = 0;
    virtual void SetController(const char* a_Vendor, const char* a_Model, tStatus& a_rStatus) = 0;
    virtual void EnableChassis(const cPxiComponentKey* a_pKey, tStatus& a_rStatus) = 0;
    virtual void DisableChassis(const cPxiComponentKey* a_pKey, tStatus& a_rStatus) = 0;
    virtual void RemoveKey(const cPxiComponentKey* a_pKey, tStatus& a_rStatus) = 0;
    virtual void SetStringAttribute(const cPxiComponentKey* a_pKey, u32 a_Attribute, const char* a_Value,
                                    tStatus& a_rStatus) = 0;
    virtual void SetU32Attribute(const cPxiComponentKey* a_pKey, u32 a_Attribute, u32 a_Value, tStatus& a_rStatus) = 0;
    virtual void SetTriggerRoutingSource(const cPxiComponentKey* a_pKey, u8 a_Line, u32 a_Source,
                                         tStatus& a_rStatus) = 0;
    virtual void SetTriggerRoutingSources(const cPxiComponentKey* a_pKey, const std::vector<u32>& a_rSources,
                                          tStatus& a_rStatus) = 0;
    virtual void SetLineReservation(const cPxiComponentKey* a_pKey, u32 a_Bus, u8 a_Line, u32 a_Reservation,
                                    tStatus& a_rStatus) = 0;
    virtual void SetLineReservations(const cPxiComponentKey* a_pKey,
                                     const std::vector<std::vector<u32>>& a_rReservations, tStatus& a_rStatus) = 0;
    virtual bool HasKey(const cPxiComponentKey* a_pKey, tStatus& a_rStatus) = 0;
    virtual bool IsReloadNeeded(tStatus& a_rStatus) = 0;
    virtual void Reload(tStatus& a_rStatus) = 0;
    virtual void Save(tStatus& a_rStatus) = 0;

    // The identification-write switch of "kavri.ini", read once per process.
    static bool IsIdentIniWriteEnabled();
};

// Set when the library is built, cleared when it is torn down.
extern iPxiIdentIniWrapper* g_pIdentIniWrapper;

} // namespace nKavri_3_0
