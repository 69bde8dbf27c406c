/*
 * kavri-demo: kavri.dll at work on the station it runs on, through nothing but kavri.h and the C library.
 *
 *   kavri-demo change CHASSIS VENDOR MODEL
 *       prints the station as a tree, identifies the PXI-1 chassis at slot path CHASSIS as VENDOR MODEL,
 *       then gives it a new number and routes and reserves trigger lines in one batch, printing the
 *       notifications as they arrive
 *   kavri-demo check CHASSIS VENDOR MODEL
 *       run afterwards, in a new process: reads the chassis back and fails unless the changes were kept
 *
 * Changes are kept only on a station whose "kavri.ini" turns identification writes on. Elsewhere the
 * files win at the next refresh, and the chassis is unidentified again before the identifying call returns.
 */
#include "kavri.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Texts of the interface that this program reads are short; a longer one is refused by the size protocol
 * and shown as missing. */
#define TEXT_SIZE 128
#define LINE_SIZE 512
#define MAX_CHASSIS_BUSES 256

/* What a component without a slot, and a chassis without a number, answer. */
#define NO_SLOT 0xFFFFFFFFu
#define NO_CHASSIS_NUMBER 0u

/* What the batch does to the identified chassis. */
#define LINE_FROM_BUS1 0u
#define LINE_FROM_BUS3 1u
#define RESERVED_LINE 5u
#define RESERVED_BUS 2u

/* Records of the registration report, counted rather than printed. They arrive on the registering thread
 * before Kavri_RegisterNotificationHandler returns, so the main thread may read the count afterwards. */
static unsigned s_ExistingComponents;

/* ---- Output -------------------------------------------------------------------------------------------- */

/* A line (or a block of lines) of output, built in pieces and printed with one call: a notification that
 * the delivery thread prints meanwhile comes before or after it, never inside it. */
typedef struct tLine
{
    char text[LINE_SIZE];
    size_t length;
} tLine;

static void Add(tLine* a_pLine, const char* a_pFormat, ...)
{
    va_list l_Arguments;
    int l_Written;
    va_start(l_Arguments, a_pFormat);
    l_Written =
        vsnprintf(a_pLine->text + a_pLine->length, sizeof a_pLine->text - a_pLine->length, a_pFormat, l_Arguments);
    va_end(l_Arguments);
    if (l_Written < 0 || (size_t)l_Written >= sizeof a_pLine->text - a_pLine->length)
        a_pLine->length = sizeof a_pLine->text - 1; /* cut */
    else
        a_pLine->length += (size_t)l_Written;
}

static void Print(tLine* a_pLine)
{
    printf("%s\n", a_pLine->text);
    fflush(stdout);
    a_pLine->length = 0;
    a_pLine->text[0] = '\0';
}

/* ---- Texts for values of the interface ----------------------------------------------------------------- */

static const char* KindName(uint32_t a_Kind)
{
    switch (a_Kind)
    {
    case KAVRI_KIND_PXI1_CHASSIS:
        return "PXI-1 chassis";
    case KAVRI_KIND_PXIE_CHASSIS:
        return "PXI Express chassis";
    case KAVRI_KIND_PXI1_EMBEDDED_CONTROLLER:
        return "PXI-1 embedded controller";
    case KAVRI_KIND_PXI1_REMOTE_CONTROLLER:
        return "PXI-1 remote controller";
    case KAVRI_KIND_PXIE_EMBEDDED_CONTROLLER:
        return "PXI Express embedded controller";
    case KAVRI_KIND_PXIE_REMOTE_CONTROLLER:
        return "PXI Express remote controller";
    case KAVRI_KIND_PXIE_REMOTE_CONTROLLER | KAVRI_KIND_PXIE_LINK_CARD:
        return "PXI Express remote controller with downstream devices";
    case KAVRI_KIND_PXI1_LINK_CARD:
        return "PXI-1 link card";
    case KAVRI_KIND_PXIE_LINK_CARD:
        return "PXI Express link card";
    case KAVRI_KIND_PXI1_MONITOR_CARD:
        return "PXI-1 chassis monitor card";
    default:
        return "component";
    }
}

static const char* RecordName(uint32_t a_Type)
{
    switch (a_Type)
    {
    case KAVRI_NOTIFY_FAILURE:
        return "failure";
    case KAVRI_NOTIFY_ADDED:
        return "added";
    case KAVRI_NOTIFY_REMOVED:
        return "removed";
    case KAVRI_NOTIFY_ATTRIBUTE_CHANGED:
        return "attribute changed";
    case KAVRI_NOTIFY_EXISTS:
        return "exists";
    case KAVRI_NOTIFY_SYSTEM_CHANGED:
        return "system changed";
    case KAVRI_NOTIFY_SERVICE_EVENT:
        return "PXI services event";
    default:
        return "record";
    }
}

/* The number of the bus a line is routed from, or 0 when it is not routed. */
static unsigned SourceBus(uint32_t a_Source)
{
    switch (a_Source)
    {
    case KAVRI_ROUTE_FROM_BUS1:
        return 1;
    case KAVRI_ROUTE_FROM_BUS2:
        return 2;
    case KAVRI_ROUTE_FROM_BUS3:
        return 3;
    default:
        return 0;
    }
}

static char ReservationLetter(uint32_t a_Reservation)
{
    switch (a_Reservation)
    {
    case KAVRI_RESERVATION_DYNAMIC:
        return '.';
    case KAVRI_RESERVATION_STATIC:
        return 'S';
    case KAVRI_RESERVATION_ROUTED:
        return 'R';
    default:
        return '?';
    }
}

/* Prints a failed call with the statement of the library that reported it, from the session's last
 * status. Returns 0, so that a caller can end with "return Failed(...)". */
static int Failed(uint64_t a_Session, const char* a_pWhat, int32_t a_Result)
{
    tKavriLastStatus l_Status;
    memset(&l_Status, 0, sizeof l_Status);
    Kavri_GetLastStatus(a_Session, &l_Status);
    printf("%s: %ld (reported by %s, %s line %lu)\n", a_pWhat, (long)a_Result, l_Status.component, l_Status.file,
           (unsigned long)l_Status.line);
    fflush(stdout);
    return 0;
}

/* ---- Attributes and lists ------------------------------------------------------------------------------ */

/* A u32 attribute, or a_Default when the component does not answer it. */
static uint32_t U32Attribute(uint64_t a_Session, uint64_t a_Handle, uint32_t a_Id, uint32_t a_Default)
{
    uint32_t l_Value = 0;
    uint32_t l_Size = sizeof l_Value;
    return Kavri_GetAttribute(a_Session, a_Handle, a_Id, &l_Value, &l_Size) == KAVRI_SUCCESS ? l_Value : a_Default;
}

/* A text attribute into a_pText (TEXT_SIZE bytes); 0, with an empty text, when it is not answered. */
static int TextAttribute(uint64_t a_Session, uint64_t a_Handle, uint32_t a_Id, char* a_pText)
{
    uint32_t l_Size = TEXT_SIZE;
    if (Kavri_GetAttribute(a_Session, a_Handle, a_Id, a_pText, &l_Size) == KAVRI_SUCCESS) return 1;
    a_pText[0] = '\0';
    return 0;
}

/* "Vendor Model" of an identified component, or "unidentified". */
static void Identity(uint64_t a_Session, uint64_t a_Handle, char* a_pText)
{
    char l_Vendor[TEXT_SIZE];
    char l_Model[TEXT_SIZE];
    if (TextAttribute(a_Session, a_Handle, KAVRI_ATTR_VENDOR, l_Vendor) &&
        TextAttribute(a_Session, a_Handle, KAVRI_ATTR_MODEL, l_Model))
        snprintf(a_pText, TEXT_SIZE, "%s %s", l_Vendor, l_Model);
    else
        snprintf(a_pText, TEXT_SIZE, "unidentified");
}

typedef int32_t (*tListCall)(uint64_t a_Session, uint64_t a_Argument, uint64_t* a_pHandles, uint32_t* a_pCount);

/* A list of handles by the count protocol. A call whose count is too small answers the length, and the list
 * can change before the next call, which then answers the new length. A successful call does not say how
 * many handles it copied, but handle 0 is never a component: the array is zeroed before each call, and the
 * handles copied are those before the first 0. Returns the array (the caller frees it) and the number of
 * handles through a_pCount; null when a call fails. */
static uint64_t* List(uint64_t a_Session, tListCall a_Call, uint64_t a_Argument, uint32_t* a_pCount)
{
    uint32_t l_Capacity = 0;
    uint64_t* l_pHandles = NULL;
    for (;;)
    {
        /* One element more than the capacity: never a null array, which a large enough count refuses. */
        const size_t l_Elements = (size_t)l_Capacity + 1u;
        uint64_t* l_pLarger = realloc(l_pHandles, l_Elements * sizeof *l_pHandles);
        uint32_t l_Count = l_Capacity;
        int32_t l_Result;
        if (!l_pLarger) break;
        l_pHandles = l_pLarger;
        memset(l_pHandles, 0, l_Elements * sizeof *l_pHandles);
        l_Result = a_Call(a_Session, a_Argument, l_pHandles, &l_Count);
        if (l_Result >= 0)
        {
            uint32_t l_Copied = 0;
            while (l_Copied < l_Capacity && l_pHandles[l_Copied] != 0) ++l_Copied;
            *a_pCount = l_Copied;
            return l_pHandles;
        }
        if (l_Result != KAVRI_ERROR_BUFFER_TOO_SMALL) break;
        l_Capacity = l_Count;
    }
    free(l_pHandles);
    return NULL;
}

static int32_t ComponentsOfKinds(uint64_t a_Session, uint64_t a_KindMask, uint64_t* a_pHandles, uint32_t* a_pCount)
{
    return Kavri_GetComponentList(a_Session, (uint32_t)a_KindMask, a_pHandles, a_pCount);
}

static int32_t PeripheralsOf(uint64_t a_Session, uint64_t a_Chassis, uint64_t* a_pHandles, uint32_t* a_pCount)
{
    return Kavri_GetContainedPeripherals(a_Session, a_Chassis, a_pHandles, a_pCount);
}

/* ---- Notifications ------------------------------------------------------------------------------------- */

/* Runs on the session's delivery thread (the registration report on the registering thread). After each
 * change the main thread calls Kavri_FlushNotificationQueue before it prints on, so the records that the
 * change caused show right below it. Records of background refreshes come whenever they come. */
static int32_t OnRecord(const tKavriNotificationRecord* a_pRecord, uint64_t a_Context)
{
    tLine l_Line = {"", 0};
    (void)a_Context;
    if (a_pRecord->type == KAVRI_NOTIFY_EXISTS)
    {
        ++s_ExistingComponents;
        return 0;
    }
    Add(&l_Line, "    notification: %s", RecordName(a_pRecord->type));
    if (a_pRecord->type == KAVRI_NOTIFY_FAILURE)
        Add(&l_Line, " %ld (reported by %s, %s line %lu)", (long)a_pRecord->status.code, a_pRecord->status.component,
            a_pRecord->status.file, (unsigned long)a_pRecord->status.line);
    if (a_pRecord->handle != 0)
        Add(&l_Line, ", %s #%llu", KindName(a_pRecord->kind), (unsigned long long)a_pRecord->handle);
    if (a_pRecord->session != 0)
        Add(&l_Line, ", caused by session %llu", (unsigned long long)a_pRecord->session);
    else
        Add(&l_Line, ", from the background");
    Print(&l_Line);
    return 0;
}

/* ---- The station as a tree ----------------------------------------------------------------------------- */

static void PrintComponent(uint64_t a_Session, uint64_t a_Handle)
{
    char l_Identity[TEXT_SIZE];
    char l_Path[TEXT_SIZE];
    const uint32_t l_Slot = U32Attribute(a_Session, a_Handle, KAVRI_ATTR_SLOT_NUMBER, NO_SLOT);
    tLine l_Line = {"", 0};
    Identity(a_Session, a_Handle, l_Identity);
    Add(&l_Line, "    ");
    if (l_Slot != NO_SLOT) Add(&l_Line, "slot %lu: ", (unsigned long)l_Slot);
    Add(&l_Line, "%s (#%llu): %s", KindName(U32Attribute(a_Session, a_Handle, KAVRI_ATTR_COMPONENT_KIND, 0)),
        (unsigned long long)a_Handle, l_Identity);
    if (TextAttribute(a_Session, a_Handle, KAVRI_ATTR_SLOT_PATH, l_Path)) Add(&l_Line, ", at %s", l_Path);
    Print(&l_Line);
}

/* A chassis with its controller and the modules it holds. */
static void PrintChassis(uint64_t a_Session, uint64_t a_Chassis)
{
    char l_Identity[TEXT_SIZE];
    char l_Text[TEXT_SIZE];
    const uint32_t l_Number = U32Attribute(a_Session, a_Chassis, KAVRI_ATTR_CHASSIS_NUMBER, NO_CHASSIS_NUMBER);
    uint64_t l_Controller = 0;
    uint32_t l_Count = 0;
    uint64_t* l_pPeripherals;
    uint32_t l_Index;
    tLine l_Line = {"", 0};

    Identity(a_Session, a_Chassis, l_Identity);
    Add(&l_Line, "  %s", KindName(U32Attribute(a_Session, a_Chassis, KAVRI_ATTR_COMPONENT_KIND, 0)));
    if (l_Number != NO_CHASSIS_NUMBER) Add(&l_Line, " %lu", (unsigned long)l_Number);
    Add(&l_Line, " (#%llu): %s", (unsigned long long)a_Chassis, l_Identity);
    if (TextAttribute(a_Session, a_Chassis, KAVRI_ATTR_SLOT_PATH, l_Text)) Add(&l_Line, ", at %s", l_Text);
    if (TextAttribute(a_Session, a_Chassis, KAVRI_ATTR_SERIAL_NUMBER, l_Text)) Add(&l_Line, ", serial %s", l_Text);
    Print(&l_Line);

    if (Kavri_GetControllerFromChassis(a_Session, a_Chassis, &l_Controller) == KAVRI_SUCCESS)
        PrintComponent(a_Session, l_Controller);
    l_pPeripherals = List(a_Session, PeripheralsOf, a_Chassis, &l_Count);
    for (l_Index = 0; l_pPeripherals && l_Index < l_Count; ++l_Index)
        PrintComponent(a_Session, l_pPeripherals[l_Index]);
    free(l_pPeripherals);
}

/* Every chassis with what it holds, then whatever no chassis holds. */
static int PrintStation(uint64_t a_Session)
{
    uint32_t l_ChassisCount = 0;
    uint32_t l_AllCount = 0;
    uint64_t* l_pChassis = List(a_Session, ComponentsOfKinds, KAVRI_KINDS_CHASSIS, &l_ChassisCount);
    uint64_t* l_pAll = List(a_Session, ComponentsOfKinds, KAVRI_KINDS_ALL, &l_AllCount);
    uint32_t l_Index;
    int l_Heading = 0;

    if (!l_pChassis || !l_pAll)
    {
        free(l_pChassis);
        free(l_pAll);
        return Failed(a_Session, "listing the components", KAVRI_ERROR_INTERNAL);
    }
    printf("The station: %lu components\n", (unsigned long)l_AllCount);
    for (l_Index = 0; l_Index < l_ChassisCount; ++l_Index) PrintChassis(a_Session, l_pChassis[l_Index]);
    for (l_Index = 0; l_Index < l_AllCount; ++l_Index)
    {
        const uint64_t l_Handle = l_pAll[l_Index];
        uint64_t l_Chassis = 0;
        if ((U32Attribute(a_Session, l_Handle, KAVRI_ATTR_COMPONENT_KIND, 0) & KAVRI_KINDS_CHASSIS) != 0) continue;
        if (Kavri_GetContainingChassis(a_Session, l_Handle, &l_Chassis) == KAVRI_SUCCESS) continue;
        if (!l_Heading) printf("  in no chassis:\n");
        l_Heading = 1;
        PrintComponent(a_Session, l_Handle);
    }
    free(l_pChassis);
    free(l_pAll);
    return 1;
}

/* ---- Trigger lines ------------------------------------------------------------------------------------- */

/* The route of every line and its reservation on every trigger bus of a chassis, as one block. */
static int PrintTriggerLines(uint64_t a_Session, uint64_t a_Chassis)
{
    const uint32_t l_Buses = U32Attribute(a_Session, a_Chassis, KAVRI_ATTR_TRIGGER_BUS_COUNT, 0);
    uint32_t l_Bus;
    uint32_t l_Line;
    tLine l_Table = {"", 0};

    Add(&l_Table, "    line        ");
    for (l_Line = 0; l_Line < KAVRI_TRIGGER_LINE_COUNT; ++l_Line) Add(&l_Table, " %lu", (unsigned long)l_Line);
    Add(&l_Table, "\n    routed from ");
    for (l_Line = 0; l_Line < KAVRI_TRIGGER_LINE_COUNT; ++l_Line)
    {
        uint32_t l_Source = KAVRI_ROUTE_NONE;
        const int32_t l_Result = Kavri_GetTriggerRoute(a_Session, a_Chassis, l_Line, &l_Source);
        if (l_Result < 0) return Failed(a_Session, "Kavri_GetTriggerRoute", l_Result);
        if (SourceBus(l_Source) != 0)
            Add(&l_Table, " %u", SourceBus(l_Source));
        else
            Add(&l_Table, " -");
    }
    for (l_Bus = 1; l_Bus <= l_Buses; ++l_Bus)
    {
        Add(&l_Table, "\n    bus %lu       ", (unsigned long)l_Bus);
        for (l_Line = 0; l_Line < KAVRI_TRIGGER_LINE_COUNT; ++l_Line)
        {
            uint32_t l_Reservation = KAVRI_RESERVATION_DYNAMIC;
            const int32_t l_Result = Kavri_GetLineReservation(a_Session, a_Chassis, l_Bus, l_Line, &l_Reservation);
            if (l_Result < 0) return Failed(a_Session, "Kavri_GetLineReservation", l_Result);
            Add(&l_Table, " %c", ReservationLetter(l_Reservation));
        }
    }
    Add(&l_Table, "\n    (. free, S reserved, R taken by a route)");
    Print(&l_Table);
    return 1;
}

/* ---- The first run: changes ---------------------------------------------------------------------------- */

/* A number that no chassis holds: one above the highest. */
static uint32_t FreeChassisNumber(uint64_t a_Session)
{
    uint32_t l_Count = 0;
    uint32_t l_Highest = 0;
    uint32_t l_Index;
    uint64_t* l_pChassis = List(a_Session, ComponentsOfKinds, KAVRI_KINDS_CHASSIS, &l_Count);
    for (l_Index = 0; l_pChassis && l_Index < l_Count; ++l_Index)
    {
        const uint32_t l_Number =
            U32Attribute(a_Session, l_pChassis[l_Index], KAVRI_ATTR_CHASSIS_NUMBER, NO_CHASSIS_NUMBER);
        if (l_Number > l_Highest) l_Highest = l_Number;
    }
    free(l_pChassis);
    return l_Highest + 1;
}

/* The PCI buses of a PXI-1 chassis into a_pBuses (MAX_CHASSIS_BUSES bytes) and their number; 0 when they
 * cannot be read. Bus 0 is a bus like any other, so zeroing the array does not tell how many a call
 * copied. Inside a batch no refresh changes the list, so the length that the first call answers is the
 * length that the second one copies. */
static int ChassisBuses(uint64_t a_Session, uint64_t a_Chassis, uint8_t* a_pBuses, uint32_t* a_pCount)
{
    uint32_t l_Count = 0;
    int32_t l_Result = Kavri_StartBatchUpdate(a_Session);
    /* A count of 0 with an array: an empty list succeeds, any other answers its length. */
    if (l_Result >= 0) l_Result = Kavri_GetChassisBusList(a_Session, a_Chassis, a_pBuses, &l_Count);
    if (l_Result == KAVRI_ERROR_BUFFER_TOO_SMALL && l_Count <= MAX_CHASSIS_BUSES)
        l_Result = Kavri_GetChassisBusList(a_Session, a_Chassis, a_pBuses, &l_Count);
    /* Called outside a batch: one whose start failed is active all the same, and is ended too. */
    Kavri_RevertBatchUpdate(a_Session);
    *a_pCount = l_Count;
    return l_Result == KAVRI_SUCCESS;
}

/* Identifies the chassis and prints what the identification gave it. */
static int Identify(uint64_t a_Session, uint64_t a_Chassis, const char* a_pVendor, const char* a_pModel)
{
    char l_Identity[TEXT_SIZE];
    uint8_t l_Buses[MAX_CHASSIS_BUSES];
    uint32_t l_BusCount = 0;
    uint32_t l_Index;
    tLine l_Line = {"", 0};
    int32_t l_Result;

    printf("\nIdentifying the PXI-1 chassis #%llu as %s %s\n", (unsigned long long)a_Chassis, a_pVendor, a_pModel);
    fflush(stdout);
    l_Result = Kavri_IdentifyPxi1Chassis(a_Session, a_Chassis, a_pVendor, a_pModel);
    if (l_Result < 0) return Failed(a_Session, "Kavri_IdentifyPxi1Chassis", l_Result);
    Kavri_FlushNotificationQueue(a_Session);
    if (U32Attribute(a_Session, a_Chassis, KAVRI_ATTR_UNIDENTIFIED, 1) != 0)
    {
        printf("    the files won: identification writes are off on this station (see \"kavri.ini\")\n");
        return 0;
    }

    Identity(a_Session, a_Chassis, l_Identity);
    Add(&l_Line, "    now %s, chassis %lu, %lu slots, %lu trigger buses, routing %s", l_Identity,
        (unsigned long)U32Attribute(a_Session, a_Chassis, KAVRI_ATTR_CHASSIS_NUMBER, NO_CHASSIS_NUMBER),
        (unsigned long)U32Attribute(a_Session, a_Chassis, KAVRI_ATTR_SLOT_COUNT, 0),
        (unsigned long)U32Attribute(a_Session, a_Chassis, KAVRI_ATTR_TRIGGER_BUS_COUNT, 0),
        U32Attribute(a_Session, a_Chassis, KAVRI_ATTR_SUPPORTS_ROUTING, 0) ? "supported" : "not supported");
    if (ChassisBuses(a_Session, a_Chassis, l_Buses, &l_BusCount))
    {
        Add(&l_Line, ", PCI buses");
        for (l_Index = 0; l_Index < l_BusCount; ++l_Index) Add(&l_Line, " %02X", l_Buses[l_Index]);
    }
    Print(&l_Line);
    return 1;
}

/* Renumbers the chassis, routes two lines and reserves a third, all committed at once. */
static int RunBatch(uint64_t a_Session, uint64_t a_Chassis)
{
    const uint32_t l_Number = FreeChassisNumber(a_Session);
    int32_t l_Result;

    printf("\nOne batch: chassis number %lu, line %u routed from bus 1, line %u from bus 3, line %u reserved on "
           "bus %u\n",
           (unsigned long)l_Number, LINE_FROM_BUS1, LINE_FROM_BUS3, RESERVED_LINE, RESERVED_BUS);
    fflush(stdout);
    l_Result = Kavri_StartBatchUpdate(a_Session);
    if (l_Result < 0)
    {
        /* A batch whose opening refresh failed is active all the same, and must be ended. */
        Failed(a_Session, "Kavri_StartBatchUpdate", l_Result);
        Kavri_RevertBatchUpdate(a_Session);
        return 0;
    }
    l_Result = Kavri_SetAttribute(a_Session, a_Chassis, KAVRI_ATTR_CHASSIS_NUMBER, &l_Number);
    if (l_Result >= 0) l_Result = Kavri_SetTriggerRoute(a_Session, a_Chassis, LINE_FROM_BUS1, KAVRI_ROUTE_FROM_BUS1);
    if (l_Result >= 0) l_Result = Kavri_SetTriggerRoute(a_Session, a_Chassis, LINE_FROM_BUS3, KAVRI_ROUTE_FROM_BUS3);
    if (l_Result >= 0)
        l_Result =
            Kavri_SetLineReservation(a_Session, a_Chassis, RESERVED_BUS, RESERVED_LINE, KAVRI_RESERVATION_STATIC);
    if (l_Result < 0)
    {
        Failed(a_Session, "a change inside the batch", l_Result);
        Kavri_RevertBatchUpdate(a_Session);
        return 0;
    }
    /* Nothing is written or notified before this call; a failed commit is undone as a whole. */
    l_Result = Kavri_FinishBatchUpdate(a_Session);
    if (l_Result < 0) return Failed(a_Session, "Kavri_FinishBatchUpdate", l_Result);
    Kavri_FlushNotificationQueue(a_Session);
    return PrintTriggerLines(a_Session, a_Chassis);
}

/* A change that the library refuses: a reserved line cannot be routed. The code comes back at once, and
 * the session's last status names the statement of the library that refused it. */
static int ShowRefusal(uint64_t a_Session, uint64_t a_Chassis)
{
    int32_t l_Result;
    printf("\nRouting line %u from bus 1 as well\n", RESERVED_LINE);
    fflush(stdout);
    Kavri_ClearStatus(a_Session);
    l_Result = Kavri_SetTriggerRoute(a_Session, a_Chassis, RESERVED_LINE, KAVRI_ROUTE_FROM_BUS1);
    if (l_Result != KAVRI_ERROR_LINE_RESERVED)
    {
        printf("    expected KAVRI_ERROR_LINE_RESERVED (%ld), got %ld\n", (long)KAVRI_ERROR_LINE_RESERVED,
               (long)l_Result);
        return 0;
    }
    Failed(a_Session, "    refused with KAVRI_ERROR_LINE_RESERVED", l_Result);
    return 1;
}

static int Change(uint64_t a_Session, const char* a_pPath, const char* a_pVendor, const char* a_pModel)
{
    uint64_t l_Chassis = 0;
    int32_t l_Result;

    if (!PrintStation(a_Session)) return 0;

    l_Result = Kavri_RegisterNotificationHandler(a_Session, KAVRI_NOTIFY_ALL, NULL, OnRecord, 0);
    if (l_Result < 0) return Failed(a_Session, "Kavri_RegisterNotificationHandler", l_Result);
    printf("\nA handler for every notification; registering it reported %u existing components\n",
           s_ExistingComponents);

    l_Result = Kavri_GetChassis(a_Session, a_pPath, &l_Chassis);
    if (l_Result < 0) return Failed(a_Session, "Kavri_GetChassis", l_Result);
    return Identify(a_Session, l_Chassis, a_pVendor, a_pModel) && RunBatch(a_Session, l_Chassis) &&
           ShowRefusal(a_Session, l_Chassis);
}

/* ---- The second run: reading back ---------------------------------------------------------------------- */

/* True when the chassis holds what the first run gave it. */
static int Kept(uint64_t a_Session, uint64_t a_Chassis, const char* a_pVendor, const char* a_pModel)
{
    char l_Vendor[TEXT_SIZE];
    char l_Model[TEXT_SIZE];
    uint32_t l_First = KAVRI_ROUTE_NONE;
    uint32_t l_Second = KAVRI_ROUTE_NONE;
    uint32_t l_Reservation = KAVRI_RESERVATION_DYNAMIC;
    return TextAttribute(a_Session, a_Chassis, KAVRI_ATTR_VENDOR, l_Vendor) && strcmp(l_Vendor, a_pVendor) == 0 &&
           TextAttribute(a_Session, a_Chassis, KAVRI_ATTR_MODEL, l_Model) && strcmp(l_Model, a_pModel) == 0 &&
           Kavri_GetTriggerRoute(a_Session, a_Chassis, LINE_FROM_BUS1, &l_First) == KAVRI_SUCCESS &&
           l_First == KAVRI_ROUTE_FROM_BUS1 &&
           Kavri_GetTriggerRoute(a_Session, a_Chassis, LINE_FROM_BUS3, &l_Second) == KAVRI_SUCCESS &&
           l_Second == KAVRI_ROUTE_FROM_BUS3 &&
           Kavri_GetLineReservation(a_Session, a_Chassis, RESERVED_BUS, RESERVED_LINE, &l_Reservation) ==
               KAVRI_SUCCESS &&
           l_Reservation == KAVRI_RESERVATION_STATIC;
}

static int Check(uint64_t a_Session, const char* a_pPath, const char* a_pVendor, const char* a_pModel)
{
    uint64_t l_Chassis = 0;
    const int32_t l_Result = Kavri_GetChassis(a_Session, a_pPath, &l_Chassis);
    if (l_Result < 0) return Failed(a_Session, "Kavri_GetChassis", l_Result);
    printf("In a new process, the PXI-1 chassis at %s:\n", a_pPath);
    PrintChassis(a_Session, l_Chassis);
    if (U32Attribute(a_Session, l_Chassis, KAVRI_ATTR_UNIDENTIFIED, 1) == 0 && !PrintTriggerLines(a_Session, l_Chassis))
        return 0;
    if (!Kept(a_Session, l_Chassis, a_pVendor, a_pModel))
    {
        printf("The changes of the first run were lost.\n");
        return 0;
    }
    printf("Its identity, routes and reservation are those that the first run gave it.\n");
    return 1;
}

/* ---- Start --------------------------------------------------------------------------------------------- */

static int Usage(void)
{
    fputs("usage: kavri-demo change CHASSIS VENDOR MODEL\n"
          "       kavri-demo check CHASSIS VENDOR MODEL\n"
          "CHASSIS is the slot path of a PXI-1 chassis, as the tree of 'change' shows it.\n",
          stderr);
    return 2;
}

int main(int a_Argc, char** a_Argv)
{
    char l_Version[TEXT_SIZE];
    uint64_t l_Session = 0;
    int32_t l_Result;
    int l_Done;
    const int l_Change = a_Argc == 5 && strcmp(a_Argv[1], "change") == 0;
    const int l_Check = a_Argc == 5 && strcmp(a_Argv[1], "check") == 0;

    if (!l_Change && !l_Check) return Usage();

    /* The first session of a process reads the whole station; the call returns once the model is built. */
    l_Result = Kavri_Initialize(&l_Session);
    if (l_Result < 0)
    {
        printf("Kavri_Initialize: %ld\n", (long)l_Result);
        return 1;
    }
    TextAttribute(l_Session, 0, KAVRI_SYSATTR_VERSION, l_Version);
    /* A failed regeneration of the system description files at start shows only here. */
    printf("kavri.dll %s, session %llu; last regeneration of the system description files: %ld\n\n", l_Version,
           (unsigned long long)l_Session,
           (long)(int32_t)U32Attribute(l_Session, 0, KAVRI_SYSATTR_PXI_SERVICES_RESULT, 0));

    l_Done = l_Change ? Change(l_Session, a_Argv[2], a_Argv[3], a_Argv[4])
                      : Check(l_Session, a_Argv[2], a_Argv[3], a_Argv[4]);

    /* Records still queued for the session are dropped. */
    Kavri_Finalize(l_Session);
    fflush(stdout);
    return l_Done ? 0 : 1;
}
