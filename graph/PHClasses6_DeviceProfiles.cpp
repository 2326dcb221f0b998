/*
 * Turns an XML text describing tuner cards into TDSDeviceProfile objects and finds the one that
 * fits a given device. LoadDeviceProfiles walks the rows under the root element and appends one
 * profile for each to the caller's list; ReadProfile fills the fields, and ReadConnections the two
 * connection lists that the profile owns. FindDeviceProfile then searches such a list by friendly
 * name and device path. Nothing is kept between calls, so loading must come before searching.
 */
#include "graph/PHClasses6_DeviceProfiles.h"

#include <memory>

#include "platform/xml/SimpleXML.h"

namespace pixhaul {

namespace {

// With three entries, indexes 0 to 2 give a connection, while -1 and 3 give null instead of
// reaching the list. An object of another type also gives null.
TDSConnection* ConnectionAt(const win::TObjectList* list, win::Integer Index) {
    if (list == nullptr || Index < 0 || Index >= list->Count()) return nullptr;
    return dynamic_cast<TDSConnection*>(list->Items(Index));
}

// Appends one TDSConnection per child element of a connection list.
void ReadConnections(const win::TXmlNode& list, win::TObjectList& into) {
    if (!list) return;
    const win::Integer count = list.ChildCount();
    for (win::Integer i = 0; i < count; ++i) {
        const win::TXmlNode node = list.ChildNodes(i);
        if (!node.IsElement()) continue;
        auto connection = std::make_unique<TDSConnection>();
        connection->SrcFilter = node.GetAttr(u"src_filter");
        connection->SrcPin = node.GetAttr(u"src_pin");
        connection->DestFilter = node.GetAttr(u"dest_filter");
        connection->DestPin = node.GetAttr(u"dest_pin");
        // The unique_ptr lets go only after Add has returned, so a connection is freed, not
        // leaked, if Add throws. From then on the list owns it.
        into.Add(connection.get());
        connection.release();
    }
}

// The "name" of the first child element called Tag, or empty.
win::WideString FilterName(const win::TXmlNode& filters, std::u16string_view Tag) {
    return filters.FindElement(Tag).GetAttr(u"name");
}

std::unique_ptr<TDSDeviceProfile> ReadProfile(const win::TXmlNode& row) {
    auto profile = std::make_unique<TDSDeviceProfile>();
    profile->OfficialName = row.GetAttr(u"official_name");
    profile->Name = row.GetAttr(u"name");
    profile->ID = row.GetAttr(u"ID");
    // A flag missing from the row reads as false.
    profile->TV = row.GetBoolAttr(u"TV", false);
    profile->Radio = row.GetBoolAttr(u"Radio", false);
    profile->BDA = row.GetBoolAttr(u"BDA", false);
    profile->MPEG2 = row.GetBoolAttr(u"MPEG-2", false);
    profile->MCE = row.GetBoolAttr(u"MCE", false);
    // Without a "filters" element the six names stay empty; the connection lists are read either
    // way.
    if (const win::TXmlNode filters = row.FindElement(u"filters")) {
        profile->TVTunerName = FilterName(filters, u"tvtuner");
        profile->TVAudioName = FilterName(filters, u"tvaudio");
        profile->CrossbarName = FilterName(filters, u"crossbar");
        profile->MuxName = FilterName(filters, u"mux");
        profile->VideoEncoderName = FilterName(filters, u"videncoder");
        profile->AudioEncoderName = FilterName(filters, u"audencoder");
    }
    ReadConnections(row.FindElement(u"connections_enc"), *profile->ConnectionsEnc);
    ReadConnections(row.FindElement(u"connections_src"), *profile->ConnectionsSrc);
    return profile;
}

}  // namespace

TDSDeviceProfile::TDSDeviceProfile()
    : ConnectionsEnc(new win::TObjectList(true)), ConnectionsSrc(new win::TObjectList(true)) {}

// Both lists were made as owning, so their connections go with them, and pointers obtained from
// Enc or Src end with the profile.
TDSDeviceProfile::~TDSDeviceProfile() {
    delete ConnectionsEnc;
    delete ConnectionsSrc;
}

TDSConnection* TDSDeviceProfile::Enc(win::Integer Index) const {
    return ConnectionAt(ConnectionsEnc, Index);
}

TDSConnection* TDSDeviceProfile::Src(win::Integer Index) const {
    return ConnectionAt(ConnectionsSrc, Index);
}

// Returns the number of profiles added by this call, not the list's length: two rows read into a
// list of five give 2. Entries already there are kept, so loading the same text twice doubles
// them. Text that doesn't parse or has another root adds nothing.
win::Integer LoadDeviceProfiles(std::string_view Document, win::TObjectList& Profiles) {
    win::Integer added = 0;
    try {
        win::TXmlDocument doc(u"1.0");
        if (!doc.LoadXML(Document)) return 0;
        const win::TXmlNode tuners = doc.DocumentElement();
        if (tuners.NodeName() != u"tuners") return 0;
        const win::Integer count = tuners.ChildCount();
        for (win::Integer i = 0; i < count; ++i) {
            const win::TXmlNode row = tuners.ChildNodes(i);
            // Text between the rows and comments are not cards.
            if (!row.IsElement()) continue;
            std::unique_ptr<TDSDeviceProfile> profile = ReadProfile(row);
            // Same hand-over as in ReadConnections: the list holds the pointer before the
            // unique_ptr releases it.
            Profiles.Add(profile.get());
            profile.release();
            ++added;
        }
    } catch (...) {
        // Out of memory: the rows read so far stay in the list.
    }
    return added;
}

// The first match wins, so the order of the rows decides between similar cards. The result still
// belongs to the list.
TDSDeviceProfile* FindDeviceProfile(const win::TObjectList& Profiles, const win::WideString& FriendlyName,
                                    const win::WideString& DevicePath) {
    try {
        for (win::Integer i = 0; i < Profiles.Count(); ++i) {
            auto* profile = dynamic_cast<TDSDeviceProfile*>(Profiles.Items(i));
            if (profile == nullptr) continue;
            // The name must be equal, but the ID need only occur somewhere in the path: "AB12"
            // fits "x#AB12#y". A row with an empty ID therefore matches on its name alone.
            if (profile->Name == FriendlyName && DevicePath.find(profile->ID) != win::WideString::npos)
                return profile;
        }
    } catch (...) {
    }
    return nullptr;
}

}  // namespace pixhaul
