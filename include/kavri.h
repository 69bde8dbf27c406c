/*
 * kavri.h: the whole public interface of kavri.dll, the configuration library for PXI and PXI Express
 * test systems.
 *
 * A caller opens a session, enumerates the chassis, controllers and peripheral modules of the system as
 * components named by 64-bit handles, reads and sets their attributes, identifies PXI-1 chassis and
 * controllers, reads and sets trigger routes and line reservations, groups changes in batch updates and
 * hears of changes through callbacks.
 *
 * Results
 *   Every function that returns an int32_t returns 0 on success, a positive warning (which is also a
 *   success), or a negative error. The result is recorded as the session's last status, read back with
 *   Kavri_GetLastStatus: a result of 0 leaves the record alone, an error always replaces it, a warning
 *   replaces it only when it holds no error. Kavri_Initialize does not record its result, and
 *   KAVRI_ERROR_NOT_INITIALIZED is returned at once and never recorded.
 *
 * Texts
 *   Every text is UTF-8 and NUL-terminated. Identity strings always travel as vendor, then model.
 *
 * Size protocol (texts and fixed-size values going out)
 *   The caller passes a buffer and a pointer to its size in bytes. When the buffer is null or too small,
 *   the needed size (for a text: its length plus the NUL) is written back through the size pointer and
 *   KAVRI_ERROR_BUFFER_TOO_SMALL is returned. On success the value is copied and the size is left exactly
 *   as the caller gave it. A null size pointer is KAVRI_ERROR_INVALID_ARGUMENT.
 *
 * Count protocol (lists going out)
 *   The caller passes an array and a pointer to its capacity in elements. When the capacity is smaller
 *   than the number of elements, that number is written back and KAVRI_ERROR_BUFFER_TOO_SMALL is returned.
 *   Otherwise a null array is KAVRI_ERROR_INVALID_ARGUMENT (also for an empty list and a count of 0), and
 *   on success the elements are copied to the front of the array and the count is left exactly as the
 *   caller gave it: a successful call never tells how many elements it copied. A call with a count that
 *   is too small (0 will do), or Kavri_GetComponentCount, tells how many there are, but the list can
 *   change before the next call. Handle 0 is never a component: zero the array before a handle list call,
 *   and the handles it copied are those before the first 0. Bus numbers can be 0, so this does not work
 *   for Kavri_GetChassisBusList; its list changes only with a refresh of the model, and none runs inside
 *   a batch (see "Batch updates"): ask for its length and copy it inside one to be sure of both. A null
 *   count pointer is KAVRI_ERROR_INVALID_ARGUMENT.
 *
 * Writes to disk
 *   What users identify is kept in "pxiident.ini" in the resource manager's directory. The library saves
 *   that file, creates it and takes the inter-process lock "kavria.loc" only when "kavri.ini" in the same
 *   directory holds, in section [IdentIni], the value EnableIdentIniWrites = 1. It is read once per
 *   process. With writes off, changes live in memory only and the files win at the next refresh: a chassis
 *   identification or a new chassis number is then undone before the call that made it returns.
 *
 * Threads and callbacks
 *   Any thread may call any function, on the same or on different sessions, but not Kavri_Finalize for a
 *   session while other calls on it run (a batch of that session is the exception: see below), nor any
 *   function while the last Kavri_Finalize of the process runs. Callbacks run on the session's own
 *   delivery thread, one record at a time, in the order the records were queued, each to the matching
 *   handlers in the order they were registered. A callback may call the query and change functions, and
 *   may register and unregister handlers of its own session, itself included: a handler it adds receives
 *   the records that follow, and a handler it removes is not called again, not even for the record being
 *   delivered. A callback may remove itself also while a Kavri_Finalize of its session waits for it. A
 *   callback may not wait for a delivery thread: its own would wait for itself, and another session's
 *   callback may be waiting for it in turn. So on any delivery thread Kavri_FlushNotificationQueue, of any
 *   session, returns KAVRI_ERROR_OPERATION_NOT_SUPPORTED, and Kavri_Finalize, of any session, is refused
 *   the same way: that session stays open and the code becomes its last status. A callback must not call
 *   Kavri_Initialize. Neither Kavri_Initialize nor Kavri_Finalize may be called while the loader lock is held,
 *   as it is in a DllMain (a host DLL's attach or detach): the first starts threads and waits until they run, the
 *   second waits for a delivery thread to end, and while the loader lock is held no thread starts or ends.
 *   Every Kavri_Finalize of a session returns only after the session's delivery thread has ended, also
 *   when two threads finalise it at once (the batch's thread and another one, see below): once any of them
 *   has returned, no callback of the session runs any more, and the contexts of its handlers may be freed.
 *   A callback of the report at registration (KAVRI_NOTIFY_EXISTS records, on the registering thread) runs
 *   inside the library's state lock, as a batch's thread does, and the calls that wait for a delivery
 *   thread are refused to it as they are inside a batch. It may not start a batch either, since the batch's
 *   end would leave that lock held: Kavri_StartBatchUpdate returns KAVRI_ERROR_OPERATION_NOT_SUPPORTED.
 *   A callback that raises a C++ exception does not stop the delivery: the other handlers still get the
 *   record, and a KAVRI_NOTIFY_FAILURE record with KAVRI_ERROR_CALLBACK_FAILED and the handle and kind of
 *   that record is queued for the same session. A callback that raises one on such a failure record
 *   causes no further record.
 *
 * Batch updates
 *   Kavri_StartBatchUpdate keeps the starting thread inside the library's state lock (and, with writes
 *   on, inside "kavria.loc") until that thread ends the batch: with Kavri_FinishBatchUpdate or
 *   Kavri_RevertBatchUpdate, or with Kavri_Finalize of the batch's session, which reverts it. Every other
 *   thread and every other process that changes the model waits until the batch ends. Inside a batch only
 *   Kavri_SetAttribute, Kavri_SetTriggerRoute and Kavri_SetLineReservation may change the model;
 *   identification, creation, deletion, re-enumeration and a second batch are refused with
 *   KAVRI_ERROR_OPERATION_NOT_SUPPORTED. A batch whose opening refresh failed is still active and must be
 *   ended: the start returns that failure all the same. The batch's thread may call Kavri_Initialize, and
 *   Kavri_Finalize of the batch's session, whatever other threads are doing. It may not wait for a
 *   delivery thread, whose callback may be waiting for the batch: on the batch's thread
 *   Kavri_FlushNotificationQueue, Kavri_RegisterNotificationHandler and
 *   Kavri_UnregisterNotificationHandler, of any session, return KAVRI_ERROR_OPERATION_NOT_SUPPORTED, and
 *   Kavri_Finalize of another session is refused with that code as that session's last status, leaving
 *   it open. End the batch first.
 *   Kavri_Finalize of the batch's session on another thread does not end the batch: it waits until the
 *   batch's thread has ended it and the call that ended it (the finish with its commit, the revert, or that
 *   thread's own Kavri_Finalize) has returned, and returns after that; it waits for nothing else, such as a
 *   later hold of the library's lock by another session, or by a change that waits for another process's
 *   batch. Meanwhile the batch goes on as usual, and its finish commits; from the moment Kavri_Finalize
 *   begins, a new batch of that session is refused with KAVRI_ERROR_INVALID_ARGUMENT. Once the batch has
 *   ended, by whichever of these calls, no lock of the library is held for it, in this process or in any
 *   other.
 *   Every other thread that reads the model waits for the batch too: a query made on another thread
 *   returns only once the batch has ended (the system attributes of handle 0 are read without waiting).
 */
#ifndef KAVRI_H
#define KAVRI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(KAVRI_BUILDING_LIBRARY)
#define KAVRI_API __declspec(dllexport)
#else
#define KAVRI_API __declspec(dllimport)
#endif

/* ---- Status codes ------------------------------------------------------------------------------------ */

#define KAVRI_SUCCESS 0

/* Codes of the library itself. */
#define KAVRI_ERROR_CALLBACK_FAILED (-313030)         /* a callback raised an exception (type-1 records only) */
#define KAVRI_ERROR_ITEM_NOT_FOUND (-313031)          /* required item missing */
#define KAVRI_ERROR_BUFFER_TOO_SMALL (-313032)        /* buffer or count too small; the need is written back */
#define KAVRI_ERROR_NO_COMMON_LINK_TYPE (-313033)     /* a link card and its controller share no link type */
#define KAVRI_ERROR_NOT_INITIALIZED (-313034)         /* no session is open in this process */
#define KAVRI_ERROR_BAD_SYSTEM_FILE_VALUE (-313035)   /* a system description file holds a bad value */
#define KAVRI_ERROR_NO_BATCH_UPDATE (-313036)         /* no batch update is active */
#define KAVRI_ERROR_ATTRIBUTE_NOT_SUPPORTED (-313037) /* attribute not answered or not settable */
#define KAVRI_ERROR_INVALID_ARGUMENT (-313038)        /* bad session, null pointer, wrong component class */
#define KAVRI_ERROR_HANDLER_NOT_FOUND (-313039)       /* no such notification handler */
#define KAVRI_ERROR_COMPONENT_NOT_FOUND (-313040)     /* no component with that handle, or no match */
#define KAVRI_ERROR_NOTIFICATION_SESSION (-313041)    /* the session has no notification manager */
#define KAVRI_ERROR_DUPLICATE_ID (-313042)            /* an id or handle is already in use */
#define KAVRI_ERROR_ROUTING_NOT_SUPPORTED (-313043)   /* "pxiident.ini" has no routing data for it */
#define KAVRI_ERROR_ALREADY_EXISTS (-313044)          /* the component already exists */
#define KAVRI_ERROR_CHASSIS_NUMBER_IN_USE (-313045)   /* two chassis would share a number */
#define KAVRI_ERROR_LINE_RESERVED (-313046)           /* the line is reserved or routed */
#define KAVRI_ERROR_BAD_IDENT_FILE_VALUE (-313047)    /* "pxiident.ini" holds a bad value */
#define KAVRI_ERROR_FILE_LOCK_FAILED (-313048)        /* the inter-process lock failed */
#define KAVRI_ERROR_OPERATION_NOT_SUPPORTED (-313049) /* not possible now or for this component */
#define KAVRI_ERROR_EMBEDDED_CONTROLLER (-313052)     /* the system already has an embedded controller */
#define KAVRI_ERROR_REMOTE_CONTROLLER_MODEL (-313053) /* that model is created by the system, not the user */
/* A finder library or peripheral was unusable, or a component whose key another one holds was passed over. */
#define KAVRI_WARNING_PERIPHERAL_MISSING 313030

/* Codes of the tools the library uses: files, slot paths, descriptions and text. */
#define KAVRI_ERROR_INI_OUT_OF_MEMORY (-313314)
#define KAVRI_ERROR_INI_EMPTY_PATH (-313315)
#define KAVRI_ERROR_FILE_UNREADABLE (-313316) /* a file exists but could not be read */
#define KAVRI_ERROR_INI_NOT_OPEN (-313317)
#define KAVRI_ERROR_INI_READ_ONLY (-313318)
#define KAVRI_ERROR_FILE_NOT_SAVED (-313319) /* a value could not be stored, or a file not saved */
#define KAVRI_ERROR_BAD_VALUE (-313320)
#define KAVRI_ERROR_NO_SECTION (-313321)
#define KAVRI_ERROR_NO_KEY (-313322)
#define KAVRI_ERROR_WRONG_FORM (-313323)
#define KAVRI_ERROR_EMPTY_SLOT_PATH (-313324)
#define KAVRI_ERROR_MALFORMED_TEXT (-313325) /* a slot path text or a character that cannot be read */
#define KAVRI_ERROR_EMPTY_PATTERN (-313326)
#define KAVRI_ERROR_SEARCH_FAILED (-313327)
#define KAVRI_ERROR_TOOLS_FAILURE (-313328)
#define KAVRI_ERROR_UNKNOWN_DESCRIPTION_TYPE (-313330)
#define KAVRI_ERROR_DESCRIPTION_NOT_FOUND (-313331)
#define KAVRI_WARNING_NOTHING_FOUND 313300

/* Codes of the platform. */
#define KAVRI_ERROR_MEMORY_FULL (-52000)
#define KAVRI_ERROR_NOT_SUPPORTED (-52002)
#define KAVRI_ERROR_INTERNAL (-52003)
#define KAVRI_ERROR_INVALID_PARAMETER (-52005) /* also: a driver library or entry point missing */
#define KAVRI_ERROR_NOT_FOUND (-52006)         /* also: a registry value missing */
#define KAVRI_ERROR_TIMEOUT (-52007)
/* A call to Windows failed, such as a thread, event or file lock of the library that could not be made, or a
 * file time that could not be read. */
#define KAVRI_ERROR_OS_FAULT (-52008)
#define KAVRI_ERROR_ACCESS_DENIED (-52009)
/* Despite its name, no thread start gives it: a registry value could not be read because Windows reported a
 * device that is not ready. */
#define KAVRI_ERROR_THREAD_NOT_CREATED (-52010)
#define KAVRI_ERROR_WAIT_FAILED (-52015) /* a wait of the library failed */

/* Codes of the PXISA configuration lock and of the PXI services library. */
#define KAVRI_ERROR_CONFIGURATION_LOCKED (-26808) /* "configuration.ini" stayed locked */
#define KAVRI_ERROR_PXI_SERVICES (-26804)
#define KAVRI_ERROR_PXI_SERVICES_SESSION_LOST (-26805)

/* Codes of the other driver libraries. Where a call returns the failure of a driver call, it returns the
 * driver's own code unchanged, and this header does not list those codes: a slot path that the hardware
 * lacks, for instance, gives the PCI bridge driver's code from Kavri_GetDeviceBusDevFunc and
 * KAVRI_ATTR_CHASSIS_BUS_NUMBER. Such a code means what the driver's documentation says; the session's
 * last status (Kavri_GetLastStatus) gives the file and line of the library that made the driver call. */

/* ---- Component kinds (bit values) ---------------------------------------------------------------------- */
/* A component has one kind, except a PXI Express remote controller whose description lists downstream
 * devices: it reads KAVRI_KIND_PXIE_REMOTE_CONTROLLER | KAVRI_KIND_PXIE_LINK_CARD (0xA0) and is a controller.
 * Kavri_GetComponentList, Kavri_GetComponentCount and the report of existing components at registration
 * list a chassis when its kind has a bit of kindMask & KAVRI_KINDS_CHASSIS, a controller when its kind has
 * a bit of kindMask & KAVRI_KINDS_CONTROLLERS, and a peripheral when its kind has a bit of
 * kindMask & KAVRI_KINDS_PERIPHERALS: a mask without KAVRI_KIND_PXIE_REMOTE_CONTROLLER never lists that
 * controller, KAVRI_KIND_PXIE_LINK_CARD alone included. A handler's filter instead passes every record
 * whose kind has a bit of its kind mask (see tKavriNotificationFilter), so KAVRI_KIND_PXIE_LINK_CARD
 * passes that controller's records. */

#define KAVRI_KIND_PXI1_CHASSIS 0x001u
#define KAVRI_KIND_PXIE_CHASSIS 0x002u
#define KAVRI_KIND_PXI1_EMBEDDED_CONTROLLER 0x004u
#define KAVRI_KIND_PXI1_REMOTE_CONTROLLER 0x008u
#define KAVRI_KIND_PXIE_EMBEDDED_CONTROLLER 0x010u
#define KAVRI_KIND_PXIE_REMOTE_CONTROLLER 0x020u
#define KAVRI_KIND_PXI1_LINK_CARD 0x040u    /* PXI-1 upstream bus-extension link card */
#define KAVRI_KIND_PXIE_LINK_CARD 0x080u    /* PXI Express upstream bus-extension link card */
#define KAVRI_KIND_PXI1_MONITOR_CARD 0x200u /* PXI-1 chassis monitor card */

#define KAVRI_KINDS_CHASSIS 0x003u
#define KAVRI_KINDS_CONTROLLERS 0x03Cu
#define KAVRI_KINDS_EMBEDDED_CONTROLLERS 0x014u
#define KAVRI_KINDS_PERIPHERALS 0x3C0u
#define KAVRI_KINDS_ALL 0xFFFFFFFFu

/* ---- Component attributes (Kavri_GetAttribute, Kavri_SetAttribute) ------------------------------------ */
/* Each is a uint32_t or a text. Only KAVRI_ATTR_CHASSIS_NUMBER can be set, and only on a chassis. An
 * attribute that a component does not have gives KAVRI_ERROR_ATTRIBUTE_NOT_SUPPORTED. An unidentified
 * component (KAVRI_ATTR_UNIDENTIFIED 1) refuses KAVRI_ATTR_VENDOR and KAVRI_ATTR_MODEL with
 * KAVRI_ERROR_OPERATION_NOT_SUPPORTED; an unidentified PXI-1 chassis refuses so its chassis data too:
 * KAVRI_ATTR_CHASSIS_NUMBER, KAVRI_ATTR_SUPPORTS_ROUTING, KAVRI_ATTR_TRIGGER_BUS_COUNT,
 * KAVRI_ATTR_SLOT_COUNT and KAVRI_ATTR_SYSMON_RESOURCE_NAME. Its other attributes read as usual, and
 * KAVRI_ATTR_SUPPORTS_SYSMON reads 0.
 * Controllers and peripherals read KAVRI_ATTR_CHASSIS_NUMBER as the number of their chassis. A controller or
 * peripheral in an unidentified chassis, or in none, reads 0.
 * A PXI Express chassis and a PXI Express link card have no slot path: KAVRI_ATTR_SLOT_PATH gives
 * KAVRI_ERROR_ATTRIBUTE_NOT_SUPPORTED for them, and so does KAVRI_ATTR_BUS_NUMBER for the chassis; the link
 * card reads KAVRI_ATTR_BUS_NUMBER as the root bus its PCI place lies on (see Kavri_GetDeviceBusDevFunc).
 * KAVRI_ATTR_SYSTEM_MODULE_KEY of a PXI Express chassis without a controller gives
 * KAVRI_ERROR_OPERATION_NOT_SUPPORTED.
 * KAVRI_ATTR_SYSMON_RESOURCE_NAME is "PXI0::<number>" for a chassis with system monitoring
 * (KAVRI_ATTR_SUPPORTS_SYSMON 1), read also through a chassis monitor card in a PXI-1 chassis, and
 * "localhost" for an embedded controller whose description supports it. A chassis without system
 * monitoring (an unidentified one included) and a monitor card in no chassis give
 * KAVRI_ERROR_OPERATION_NOT_SUPPORTED; every other component gives KAVRI_ERROR_ATTRIBUTE_NOT_SUPPORTED.
 * A chassis that the system description files no longer list stays listed while "pxiident.ini" names it.
 * A PXI Express chassis keeps its identity and is disabled (KAVRI_ATTR_DISABLED 1) until the system finds it
 * again. A PXI-1 chassis loses its identity: it is listed unidentified, disabled while "pxiident.ini" still
 * names it as an identified chassis and enabled once the file names it as an unidentified one (with writes
 * on, the first process that misses it saves it so).
 * A chassis has KAVRI_ATTR_TRIGGER_BUS_COUNT trigger buses, which the trigger calls number from 1 (see
 * "Trigger lines" below). */

#define KAVRI_ATTR_VENDOR 256u               /* text */
#define KAVRI_ATTR_MODEL 257u                /* text */
#define KAVRI_ATTR_COMPONENT_KIND 258u       /* u32, a KAVRI_KIND_ value */
#define KAVRI_ATTR_SLOT_NUMBER 259u          /* u32, controllers and peripherals; 0xFFFFFFFF in no slot */
#define KAVRI_ATTR_CHASSIS_NUMBER 260u       /* u32, 1 to 2147483647; settable on an identified, enabled chassis */
#define KAVRI_ATTR_SLOT_PATH 261u            /* text, "%02X" hops joined by "," */
#define KAVRI_ATTR_SERIAL_NUMBER 262u        /* text, PXI Express chassis and peripherals */
#define KAVRI_ATTR_INSTANCE_NAME 263u        /* text, PXI Express controllers */
#define KAVRI_ATTR_USER_CREATED 264u         /* u32, 0 or 1 */
#define KAVRI_ATTR_CAN_IDENTIFY 265u         /* u32, 0 or 1 */
#define KAVRI_ATTR_UNIDENTIFIED 266u         /* u32, 0 or 1 */
#define KAVRI_ATTR_DISABLED 267u             /* u32, 0 or 1 */
#define KAVRI_ATTR_BUS_NUMBER 268u           /* u32, the root bus of the component's slot path */
#define KAVRI_ATTR_SUPPORTS_ROUTING 269u     /* u32, chassis */
#define KAVRI_ATTR_TRIGGER_BUS_COUNT 270u    /* u32, chassis */
#define KAVRI_ATTR_SLOT_COUNT 271u           /* u32, chassis */
#define KAVRI_ATTR_CONNECTION_STAT1 272u     /* u32, PXI-1 controllers behind a link */
#define KAVRI_ATTR_CONNECTION_STAT2 273u     /* u32, PXI-1 controllers behind a link */
#define KAVRI_ATTR_SYSMON_RESOURCE_NAME 274u /* text, "PXI0::<number>" or "localhost" */
#define KAVRI_ATTR_SUPPORTS_SYSMON 275u      /* u32 */
#define KAVRI_ATTR_SYSTEM_MODULE_KEY 276u    /* text, PXI Express chassis with a controller */
#define KAVRI_ATTR_CHASSIS_BUS_NUMBER 277u   /* u32, the PCI bus behind a PXI-1 chassis's entry bridge */

/* System attributes: Kavri_GetAttribute with handle 0, read without a lock. */
#define KAVRI_SYSATTR_VERSION 0u             /* text, "15.1.0" */
#define KAVRI_SYSATTR_PXISYS_TIME 1u         /* u64 FILETIME of "pxisys.ini" as last read */
#define KAVRI_SYSATTR_PXIESYS_TIME 2u        /* u64 FILETIME of "pxiesys.ini" as last read */
#define KAVRI_SYSATTR_PXI_SERVICES_RESULT 3u /* 4 bytes, the int32_t code the last regeneration returned */
/* A plain regeneration (by the first Kavri_Initialize and by Kavri_ReenumerateSystem) that fails is
 * reported only here: the call that asked for it still succeeds. Only a regeneration that rewrites the files
 * for a commit fails that commit. */

/* ---- Trigger lines ------------------------------------------------------------------------------------ */

#define KAVRI_TRIGGER_LINE_COUNT 8u /* lines 0 to 7 of every trigger bus */

/* The trigger calls take a chassis's trigger buses as 1 to KAVRI_ATTR_TRIGGER_BUS_COUNT, in the order of the
 * list in its description. That list gives each bus its own number, under which "pxiident.ini" keeps the
 * bus's reservations: any whole number but 0, each once. Identifying a chassis with a model whose list
 * holds bus 0 fails with KAVRI_ERROR_INVALID_ARGUMENT, with one whose list holds a bus twice with
 * KAVRI_ERROR_BAD_VALUE; either changes nothing. A route holds the lines it takes also while the chassis
 * does not report routing support (KAVRI_ATTR_SUPPORTS_ROUTING 0): it stays, and drives its line again
 * once the support is back, unless it was taken off meanwhile (Kavri_SetTriggerRoute with
 * KAVRI_ROUTE_NONE), which frees its lines, in "pxiident.ini" too. */

/* Routing source of a line (Kavri_GetTriggerRoute, Kavri_SetTriggerRoute). */
#define KAVRI_ROUTE_NONE 0u
#define KAVRI_ROUTE_FROM_BUS3 1u
#define KAVRI_ROUTE_FROM_BUS1 2u
#define KAVRI_ROUTE_FROM_BUS2 3u

/* Reservation of a line on a trigger bus (Kavri_GetLineReservation, Kavri_SetLineReservation). */
#define KAVRI_RESERVATION_DYNAMIC 0u /* free */
#define KAVRI_RESERVATION_STATIC 1u  /* reserved by the user */
#define KAVRI_RESERVATION_ROUTED 2u  /* taken by a route; only a route change frees what a route holds */

/* ---- Records ------------------------------------------------------------------------------------------ */

/* The last status of a session, and the payload of failure notifications. 72 bytes. */
typedef struct tKavriLastStatus
{
    int32_t code;
    char component[32]; /* module of the reporting statement, NUL-terminated */
    char file[32];      /* its file name without folders, NUL-terminated */
    uint32_t line;
} tKavriLastStatus;

/* Notification types. */
#define KAVRI_NOTIFY_ALL 0u               /* handler type only: every record */
#define KAVRI_NOTIFY_FAILURE 1u           /* a failed commit or background refresh, link check or callback */
#define KAVRI_NOTIFY_COMPONENT_CHANGES 2u /* handler type only: added, removed and attribute changed */
#define KAVRI_NOTIFY_ADDED 3u
#define KAVRI_NOTIFY_REMOVED 4u
#define KAVRI_NOTIFY_ATTRIBUTE_CHANGED 5u
#define KAVRI_NOTIFY_EXISTS 6u /* only at registration, on the registering thread */
#define KAVRI_NOTIFY_SYSTEM_CHANGED 7u
#define KAVRI_NOTIFY_SERVICE_EVENT 8u /* the second event of the PXI services */
/* When the library loses its notification session with the PXI services it registers again for system
 * changes alone: from then on, until the library is built again, no KAVRI_NOTIFY_SERVICE_EVENT arrives. */

/* What a callback receives. 104 bytes; unused bytes are zero. */
typedef struct tKavriNotificationRecord
{
    uint32_t type;
    uint32_t reserved0;
    uint64_t handle; /* the component, or 0 */
    uint32_t kind;   /* the component's kind, or 0 */
    uint32_t reserved1;
    uint64_t session;        /* the session whose call caused the record; 0 for background refreshes */
    tKavriLastStatus status; /* type 1 only */
} tKavriNotificationRecord;

/* Which records a handler receives. 48 bytes. A null filter is { 0, KAVRI_KINDS_ALL }. Records of kind 0
 * (failures of commits and refreshes, system changes, PXI services events) pass only a kind mask of
 * KAVRI_KINDS_ALL: a mask of every defined kind bit lets none of them through. */
typedef struct tKavriNotificationFilter
{
    uint64_t handle;   /* only records of this component; 0 = any */
    uint32_t kindMask; /* only records whose kind has a bit of the mask; KAVRI_KINDS_ALL = any */
    uint8_t reserved[36];
} tKavriNotificationFilter;

/* Called on the session's delivery thread; the result is ignored. The record is valid during the call. */
typedef int32_t (*tKavriNotificationCallback)(const tKavriNotificationRecord* record, uint64_t context);

/* The record sizes are part of the interface. */
typedef char tKavriCheckLastStatusSize[sizeof(tKavriLastStatus) == 72 ? 1 : -1];
typedef char tKavriCheckNotificationRecordSize[sizeof(tKavriNotificationRecord) == 104 ? 1 : -1];
typedef char tKavriCheckNotificationFilterSize[sizeof(tKavriNotificationFilter) == 48 ? 1 : -1];

/* ---- Sessions and status ------------------------------------------------------------------------------ */

/* Opens a session and writes its id (never 0) to *session. The first session of a process builds the
 * library: it reads the system description files, "pxiident.ini" and the hardware, starts the background
 * threads and returns after their first refresh. Returns 0 or a warning on success; on failure writes 0 to
 * *session and returns the error (not recorded), having left nothing built: the next call tries the whole
 * build again. A null session pointer gives KAVRI_ERROR_INVALID_ARGUMENT. Ids count up from 1 while the
 * library stays built, and start again from 1 once the last session was closed. When "pxiident.ini" does
 * not exist (the usual first start with writes off), each build of the library retries opening it and
 * reading its time before it goes on without it, and takes about seven seconds. A refresh that finds the
 * file gone after it was read retries the same way. The library holds a reference to kavri.dll itself
 * while any session is open, and the last Kavri_Finalize gives it back: a FreeLibrary with sessions open
 * returns and leaves the library loaded, its threads running. After its FreeLibrary a host calls nothing
 * more in the library, Kavri_Finalize included: to close the sessions it left open it loads kavri.dll
 * again first (see Kavri_Finalize). Not from a DllMain (see "Threads and callbacks"). */
KAVRI_API int32_t Kavri_Initialize(uint64_t* session);

/* Closes a session: stops its delivery thread and, for the last open session, tears the library down. From
 * the moment it begins, no record still queued for the session is delivered: only the record being delivered
 * goes on to the rest of its handlers. Flush first to have them all. A batch of this session that the calling
 * thread started is reverted first; one that another thread holds is waited for (see "Batch updates"). An
 * unknown id changes nothing. Do not call it while other calls on the same session run. In a callback, and
 * where it would wait for the calling thread itself, it is refused instead, leaving the session open with
 * KAVRI_ERROR_OPERATION_NOT_SUPPORTED as its last status (see "Threads and callbacks" and "Batch updates").
 * Call it only while the host holds a reference of its own to kavri.dll: the last Kavri_Finalize gives back
 * the library's reference to itself, and one made after the host's FreeLibrary unloads the code it runs and
 * crashes the host. A host that freed the library with sessions open loads it again (LoadLibrary), finalises
 * them, then frees it. Not from a DllMain (see "Threads and callbacks"). */
KAVRI_API void Kavri_Finalize(uint64_t session);

/* Enumerates the whole system again: changes that other processes saved to "pxiident.ini" are brought in
 * first, the PXI services regenerate the system description files, and the model is synchronised from both.
 * KAVRI_ERROR_OPERATION_NOT_SUPPORTED inside a batch. */
KAVRI_API int32_t Kavri_ReenumerateSystem(uint64_t session);

/* Copies the session's last recorded status. An id without a record (a session whose calls all returned 0
 * has none) gets only its code field set, to 0: the rest of the caller's record is left as it was, so clear
 * it first. Session 0 holds the last failure of a background refresh. Before any session is open only the
 * code field is set, to KAVRI_ERROR_NOT_INITIALIZED. A null pointer writes nothing. */
KAVRI_API void Kavri_GetLastStatus(uint64_t session, tKavriLastStatus* status);

/* Sets the session's last status record to zero; an id without a record, or no open session, changes
 * nothing. */
KAVRI_API void Kavri_ClearStatus(uint64_t session);

/* ---- Notifications ------------------------------------------------------------------------------------ */

/* Adds a handler. type: KAVRI_NOTIFY_ALL, KAVRI_NOTIFY_COMPONENT_CHANGES or one record type. Without a
 * filter a type above 8 gives KAVRI_ERROR_INVALID_ARGUMENT; with one every type is accepted, and a type
 * above 8 then receives no record. Types KAVRI_NOTIFY_ALL and KAVRI_NOTIFY_EXISTS first hand every existing
 * component that the filter's kind mask selects as a list would (see "Component kinds") to the callback as
 * a KAVRI_NOTIFY_EXISTS record, on the calling thread, before returning; a KAVRI_NOTIFY_EXISTS handler is
 * not kept. These report callbacks run inside the library's state lock: they may call the query functions.
 * One that raises a C++ exception ends the report, and the function returns KAVRI_ERROR_CALLBACK_FAILED (a
 * KAVRI_NOTIFY_ALL handler is still added). The filter's handle does not restrict the report. The same
 * callback and context may be registered twice: it is then called twice. A null callback gives
 * KAVRI_ERROR_INVALID_ARGUMENT; a session without notifications KAVRI_ERROR_NOTIFICATION_SESSION. */
KAVRI_API int32_t Kavri_RegisterNotificationHandler(uint64_t session, uint32_t type,
                                                    const tKavriNotificationFilter* filter,
                                                    tKavriNotificationCallback callback, uint64_t context);

/* Removes the first handler registered with the same type, filter handle, filter kind mask, callback and
 * context (the filter's reserved bytes are not compared); none gives KAVRI_ERROR_HANDLER_NOT_FOUND. Once it
 * returns, the handler is not called again. */
KAVRI_API int32_t Kavri_UnregisterNotificationHandler(uint64_t session, uint32_t type,
                                                      const tKavriNotificationFilter* filter,
                                                      tKavriNotificationCallback callback, uint64_t context);

/* Returns once every record queued for the session before the call has been delivered. Several threads
 * may flush one session at once: each waits for the records queued before its own call. On a delivery
 * thread (from a callback of any session, whichever session it names) it returns
 * KAVRI_ERROR_OPERATION_NOT_SUPPORTED. Not inside a batch. */
KAVRI_API int32_t Kavri_FlushNotificationQueue(uint64_t session);

/* ---- Batch updates ------------------------------------------------------------------------------------ */

/* Starts a batch (see "Batch updates" above). A second batch gives KAVRI_ERROR_OPERATION_NOT_SUPPORTED and
 * leaves the first active; a start in a callback of the report at registration gives it too. Once a
 * Kavri_Finalize of the session has begun on another thread, every start gives KAVRI_ERROR_INVALID_ARGUMENT
 * instead, a second one included, and an active batch stays active. When the opening refresh fails its error
 * is returned and the batch is active. */
KAVRI_API int32_t Kavri_StartBatchUpdate(uint64_t session);

/* Ends the batch and undoes its changes: nothing is written and nothing is posted.
 * KAVRI_ERROR_NO_BATCH_UPDATE without a batch. */
KAVRI_API int32_t Kavri_RevertBatchUpdate(uint64_t session);

/* Ends the batch and commits all its changes at once. A failed commit is undone, returned, and posted to
 * every session as a KAVRI_NOTIFY_FAILURE record. KAVRI_ERROR_NO_BATCH_UPDATE without a batch. */
KAVRI_API int32_t Kavri_FinishBatchUpdate(uint64_t session);

/* ---- Enumeration and lookup ------------------------------------------------------------------------- */

/* The number of components that kindMask selects (see "Component kinds"). */
KAVRI_API int32_t Kavri_GetComponentCount(uint64_t session, uint32_t kindMask, uint32_t* count);

/* The handles of the components that kindMask selects (see "Component kinds"), by the count protocol: chassis
 * first, then controllers, then peripherals, each in ascending handle order. A kind mask of 0 matches
 * nothing, and still needs an array. */
KAVRI_API int32_t Kavri_GetComponentList(uint64_t session, uint32_t kindMask, uint64_t* handles, uint32_t* count);

/* The PXI-1 chassis whose KAVRI_ATTR_SLOT_PATH text equals slotPath byte for byte: pass the "%02X" hops
 * joined by "," that the attribute reads back. The text is compared, not read: a root bus prefix, a
 * one-digit hop, lower-case digits or anything after the last hop never match, and the chassis is found
 * whatever its root bus (of two with the same hops, the one with the lower handle). No match, "" included,
 * gives KAVRI_ERROR_ITEM_NOT_FOUND. */
KAVRI_API int32_t Kavri_GetChassis(uint64_t session, const char* slotPath, uint64_t* chassis);

/* The PXI-1 controller of the chassis at chassisSlotPath, which must have the same root bus and the same
 * hops. The text is read as hexadecimal hops of one or two digits, in either case, separated by ","; reading
 * goes on only while the character two places after the start of a hop is ",", and otherwise stops there,
 * successfully: "0,E8" reads as 00, "00;E8" as 00, "FFF" as FF, "00,8" as 00,08. A leading "MR", two
 * hexadecimal digits and ":" name the root bus, 0 without them. So pass "MR%02X:" with KAVRI_ATTR_BUS_NUMBER
 * when it is not 0, then the "%02X" hops joined by "," that KAVRI_ATTR_SLOT_PATH reads back. A text with no
 * hop where one must be ("00,,E8", ",00", "XY"; a final "," is allowed) gives KAVRI_ERROR_MALFORMED_TEXT; no
 * match, "" included, gives KAVRI_ERROR_COMPONENT_NOT_FOUND. */
KAVRI_API int32_t Kavri_GetController(uint64_t session, const char* chassisSlotPath, uint64_t* controller);

/* The controller attached to a chassis; none gives KAVRI_ERROR_ITEM_NOT_FOUND. */
KAVRI_API int32_t Kavri_GetControllerFromChassis(uint64_t session, uint64_t chassis, uint64_t* controller);

/* The chassis that holds a controller or peripheral; none gives KAVRI_ERROR_COMPONENT_NOT_FOUND. */
KAVRI_API int32_t Kavri_GetContainingChassis(uint64_t session, uint64_t handle, uint64_t* chassis);

/* The peripherals held by a chassis, by the count protocol. */
KAVRI_API int32_t Kavri_GetContainedPeripherals(uint64_t session, uint64_t chassis, uint64_t* handles, uint32_t* count);

/* The slot path text of a chassis, or of a controller's chassis, by the size protocol. A PXI Express chassis
 * has none: it and its controller give KAVRI_ERROR_ATTRIBUTE_NOT_SUPPORTED. A peripheral gives
 * KAVRI_ERROR_INVALID_ARGUMENT. */
KAVRI_API int32_t Kavri_GetChassisOrControllerRoot(uint64_t session, uint64_t handle, char* buffer, uint32_t* size);

/* The PCI bus numbers of an identified PXI-1 chassis, one byte each, by the count protocol: each bus once,
 * in ascending order. An unidentified chassis gives KAVRI_ERROR_OPERATION_NOT_SUPPORTED; a PXI Express
 * chassis, a controller or a peripheral KAVRI_ERROR_INVALID_ARGUMENT. */
KAVRI_API int32_t Kavri_GetChassisBusList(uint64_t session, uint64_t chassis, uint8_t* buses, uint32_t* count);

/* The PCI bus, device and function of a component. A PXI Express chassis, which has no slot path, gives
 * KAVRI_ERROR_ATTRIBUTE_NOT_SUPPORTED. After a failure the three values are not to be used. */
KAVRI_API int32_t Kavri_GetDeviceBusDevFunc(uint64_t session, uint64_t handle, uint8_t* bus, uint8_t* device,
                                            uint8_t* function);

/* ---- Attributes ------------------------------------------------------------------------------------------ */

/* Reads an attribute by the size protocol. Handle 0 reads a system attribute (KAVRI_SYSATTR_) without any
 * lock; an unknown system attribute gives KAVRI_ERROR_INVALID_ARGUMENT. The file times are those of the last
 * successful refresh: a refresh that fails leaves them as they were. */
KAVRI_API int32_t Kavri_GetAttribute(uint64_t session, uint64_t handle, uint32_t id, void* value, uint32_t* size);

/* Sets an attribute from *value and commits it (inside a batch, at the batch's end). Only
 * KAVRI_ATTR_CHASSIS_NUMBER (a uint32_t, 1 to 2147483647) can be set, on an identified, enabled chassis. The
 * number 0, or one above 2147483647, gives KAVRI_ERROR_INVALID_ARGUMENT at once, in a batch as outside one,
 * and changes nothing. A number that another chassis keeps fails the commit with
 * KAVRI_ERROR_CHASSIS_NUMBER_IN_USE; within one batch chassis may trade numbers, since only where the batch
 * leaves them counts. A null value gives KAVRI_ERROR_INVALID_ARGUMENT. A disabled or unidentified chassis
 * and an unidentified controller give KAVRI_ERROR_OPERATION_NOT_SUPPORTED, whatever the id; another id on a
 * chassis, any id on another component, and handle 0 give KAVRI_ERROR_ATTRIBUTE_NOT_SUPPORTED. */
KAVRI_API int32_t Kavri_SetAttribute(uint64_t session, uint64_t handle, uint32_t id, const void* value);

/* ---- Identification, creation and deletion (refused inside a batch) ------------------------------------- */

/* Gives a PXI-1 chassis its vendor and model and commits. An empty vendor or model, or both, makes the
 * chassis unidentified and returns 0. Otherwise the pair must name a PXI-1 chassis description: one that none
 * names gives KAVRI_ERROR_DESCRIPTION_NOT_FOUND. A disabled chassis gives
 * KAVRI_ERROR_OPERATION_NOT_SUPPORTED; a PXI Express chassis or a component that is not a chassis gives
 * KAVRI_ERROR_INVALID_ARGUMENT. */
KAVRI_API int32_t Kavri_IdentifyPxi1Chassis(uint64_t session, uint64_t chassis, const char* vendor, const char* model);

/* Gives a PXI-1 controller its vendor and model, described or not (empty texts make it unidentified), and
 * commits; the controller is then user-created (KAVRI_ATTR_USER_CREATED 1). Only a controller whose
 * KAVRI_ATTR_CAN_IDENTIFY reads 1 takes an identity: an embedded one, a user-created one and an unidentified
 * one. A remote controller that the link finder names with its vendor and model reads 0 and gives
 * KAVRI_ERROR_OPERATION_NOT_SUPPORTED; a PXI Express controller or a component that is not a controller
 * gives KAVRI_ERROR_INVALID_ARGUMENT. KAVRI_ERROR_EMBEDDED_CONTROLLER when the model is an embedded
 * controller and the system already has another one. The vendor and model of a remote controller are not
 * kept in "pxiident.ini": the call returns 0 and the controller reads them back in this process, but the
 * next process finds it unidentified. */
KAVRI_API int32_t Kavri_IdentifyPxi1Controller(uint64_t session, uint64_t controller, const char* vendor,
                                               const char* model);

/* Creates a user-made PXI-1 chassis at slotPath and a controller of that vendor and model for it, commits,
 * and writes both handles. slotPath is read as Kavri_GetController reads it: pass "MR%02X:" with the root
 * bus when it is not 0, then the "%02X" hops joined by ","; KAVRI_ATTR_SLOT_PATH reads the hops back. A
 * chassis or controller already at that place gives KAVRI_ERROR_ALREADY_EXISTS. Empty texts, or a vendor
 * and model that no description names, make an unidentified or an undescribed remote controller; those of
 * a remote controller description that needs no user identity (one that the link finder reports) give
 * KAVRI_ERROR_REMOTE_CONTROLLER_MODEL. Those of an embedded controller give KAVRI_ERROR_EMBEDDED_CONTROLLER
 * when the system has one already; otherwise the embedded controller is made at the place its description
 * gives, whatever slotPath says, in a chassis of its own there, and the chassis at slotPath gets an
 * unidentified controller. On failure neither is left behind (a handle already written names nothing) and
 * the call can be tried again. The chassis reaches "pxiident.ini" as an unidentified, user-created chassis
 * at slotPath; the vendor and model of a remote controller are not kept, and the next process finds the
 * chassis with an unidentified controller. */
KAVRI_API int32_t Kavri_CreatePxi1ControllerAndChassis(uint64_t session, const char* vendor, const char* model,
                                                       const char* slotPath, uint64_t* controller, uint64_t* chassis);

/* Deletes a chassis or controller and commits. Only a user-created PXI-1 chassis, a disabled chassis and a
 * user-created PXI-1 controller (KAVRI_ATTR_USER_CREATED 1) can be deleted: any other component, a
 * peripheral included, gives KAVRI_ERROR_OPERATION_NOT_SUPPORTED. A deleted chassis takes its controller
 * with it, unless the controller's vendor and model name an embedded controller or a remote controller that
 * needs no user identity: such a controller stays, in a new unidentified chassis at its place. A deleted
 * controller whose chassis stays is replaced by an unidentified, user-created controller with a new handle. */
KAVRI_API int32_t Kavri_DeleteComponent(uint64_t session, uint64_t handle);

/* ---- Trigger buses --------------------------------------------------------------------------------------- */
/* Each of these calls gives KAVRI_ERROR_COMPONENT_NOT_FOUND for an unknown handle and
 * KAVRI_ERROR_INVALID_ARGUMENT for a component that is not a chassis. An unidentified chassis refuses all
 * four with KAVRI_ERROR_OPERATION_NOT_SUPPORTED, and so does a disabled one the two changes; these
 * refusals come before the line, the bus and the value are looked at. A chassis routes
 * (KAVRI_ATTR_SUPPORTS_ROUTING 1) only when its trigger manager routes all eight lines; one that cannot
 * route refuses the two route calls with KAVRI_ERROR_OPERATION_NOT_SUPPORTED, never with
 * KAVRI_ERROR_ROUTING_NOT_SUPPORTED, except for taking off a route that it still holds, and takes the two
 * reservation calls as any other chassis does. */

/* The routing source of a line (KAVRI_ROUTE_). A chassis that cannot route (KAVRI_ATTR_SUPPORTS_ROUTING 0)
 * answers only for a line that still has a route, set while it could route, so that the route can be taken
 * off; any other line gives KAVRI_ERROR_OPERATION_NOT_SUPPORTED. A line above 7 or a null source gives
 * KAVRI_ERROR_INVALID_ARGUMENT. */
KAVRI_API int32_t Kavri_GetTriggerRoute(uint64_t session, uint64_t chassis, uint32_t line, uint32_t* source);

/* Routes a line (KAVRI_ROUTE_) and commits. The line's reservations follow the route: the source bus
 * becomes dynamic and the other buses routed; KAVRI_ROUTE_NONE makes it dynamic everywhere. A chassis that
 * cannot route takes KAVRI_ROUTE_NONE on a line that still has a route, and nothing else: taking that route
 * off frees its lines, in "pxiident.ini" too. Refusals, in the order they are checked: a chassis that cannot
 * route, KAVRI_ERROR_OPERATION_NOT_SUPPORTED for any other source or line; a line
 * above 7, or a chassis with fewer than three trigger buses, KAVRI_ERROR_INVALID_ARGUMENT; a line reserved
 * statically on any bus, KAVRI_ERROR_LINE_RESERVED; a source above KAVRI_ROUTE_FROM_BUS2,
 * KAVRI_ERROR_ITEM_NOT_FOUND. */
KAVRI_API int32_t Kavri_SetTriggerRoute(uint64_t session, uint64_t chassis, uint32_t line, uint32_t source);

/* The reservation of a line on a trigger bus (1 to KAVRI_ATTR_TRIGGER_BUS_COUNT), on any identified chassis,
 * disabled or not, that can route or not. A bus outside that range, a line above 7 or a null reservation
 * gives KAVRI_ERROR_INVALID_ARGUMENT. */
KAVRI_API int32_t Kavri_GetLineReservation(uint64_t session, uint64_t chassis, uint32_t bus, uint32_t line,
                                           uint32_t* reservation);

/* Reserves a line on a trigger bus (KAVRI_RESERVATION_) and commits. A bus outside 1 to
 * KAVRI_ATTR_TRIGGER_BUS_COUNT, a line above 7 or a value above KAVRI_RESERVATION_ROUTED gives
 * KAVRI_ERROR_INVALID_ARGUMENT at once, in a batch as outside one, and changes nothing. A line that a
 * route of the line holds on this bus (the line routed, and this bus not the route's source) gives
 * KAVRI_ERROR_LINE_RESERVED, also while the chassis cannot route; only a route change frees it, and taking
 * the route off (KAVRI_ROUTE_NONE) is one that a chassis that cannot route still takes. A line marked
 * routed that no route holds takes the new value like any other. */
KAVRI_API int32_t Kavri_SetLineReservation(uint64_t session, uint64_t chassis, uint32_t bus, uint32_t line,
                                           uint32_t reservation);

#ifdef __cplusplus
}
#endif

#endif /* KAVRI_H */
