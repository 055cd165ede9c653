/*
 * Writes a hold as compact JSON text and reads an engine snapshot straight from JSON text, in both
 * directions without building a JSON value in between. appendHold gives each member its own
 * lambda, and all of them share one `first` flag, so commas land between members in either key
 * order. readSnapshot feeds nlohmann's SAX parser into SnapshotEvents. That handler tracks where
 * it stands with a `Where` state and a bitmask of the members already named, and it stops the
 * parse on anything it cannot read exactly as the general reader would. The snapshot is given only
 * once the whole text has been consumed.
 */
#include "OculantCore/Holds/HoldsJSON.h"

#include "OculantPlatform/Foundation/JSONValue.h"

#include <cstdint>

namespace oculant::HoldsJSON {

namespace {

// Puts a comma before every key but the first. The key is copied unescaped, and every caller here
// passes a fixed literal.
void appendKey(std::string& out, bool& first, std::string_view key) {
    if (!first)
        out.push_back(',');
    first = false;
    out.push_back('"');
    out += key;
    out += "\":";
}

void appendDate(std::string& out, Date date, DateEncoding dates) {
    // Writes the date as seconds since 2001 or as Unix seconds, as `dates` asks. Per the header, a
    // non-finite value makes appendJSONNumber throw JSONEncodingError.
    appendJSONNumber(out, dates == DateEncoding::since2001 ? date.secondsSince2001 : date.unixSeconds());
}

void appendBool(std::string& out, bool value) {
    out += value ? "true" : "false";
}

} // namespace

void appendHold(std::string& out, const Hold& hold, DateEncoding dates, KeyOrder order) {
    // Each member as Hold::toJSON makes it; the two orders name the same members.
    bool first = true;
    // Each lambda writes its key and then its value. Because `first` is shared, whichever lambda
    // writes first emits no comma. In sorted order with batteryOverride and closedLid both absent,
    // that is createdAt.
    const auto id = [&] {
        appendKey(out, first, "id");
        appendJSONString(out, hold.id.string());
    };
    const auto source = [&] {
        appendKey(out, first, "source");
        appendJSONString(out, rawValue(hold.source));
    };
    const auto label = [&] {
        appendKey(out, first, "label");
        appendJSONString(out, hold.label);
    };
    const auto createdAt = [&] {
        appendKey(out, first, "createdAt");
        appendDate(out, hold.createdAt, dates);
    };
    const auto expiry = [&] {
        // An absent optional writes no member at all, not null.
        if (!hold.expiry)
            return;
        appendKey(out, first, "expiry");
        appendDate(out, *hold.expiry, dates);
    };
    const auto displayAwake = [&] {
        appendKey(out, first, "displayAwake");
        appendBool(out, hold.displayAwake);
    };
    const auto lowPowerOverride = [&] {
        appendKey(out, first, "lowPowerOverride");
        appendBool(out, hold.lowPowerOverride);
    };
    const auto batteryOverride = [&] {
        if (!hold.batteryOverride)
            return;
        appendKey(out, first, "batteryOverride");
        appendBool(out, *hold.batteryOverride);
    };
    const auto closedLid = [&] {
        if (!hold.closedLid)
            return;
        appendKey(out, first, "closedLid");
        appendBool(out, *hold.closedLid);
    };

    out.push_back('{');
    // The sorted order is plain byte order of the keys. "closedLid" comes before "createdAt"
    // because "l" is less than "r", and "label" comes before "lowPowerOverride" because "a" is
    // less than "o".
    if (order == KeyOrder::declared) {
        id();
        source();
        label();
        createdAt();
        expiry();
        displayAwake();
        lowPowerOverride();
        batteryOverride();
        closedLid();
    } else {
        batteryOverride();
        closedLid();
        createdAt();
        displayAwake();
        expiry();
        id();
        label();
        lowPowerOverride();
        source();
    }
    out.push_back('}');
}

namespace {

// The members of a hold, one bit each, to see which were given.
enum Field : std::uint16_t {
    none = 0,
    idField = 1 << 0,
    sourceField = 1 << 1,
    labelField = 1 << 2,
    createdAtField = 1 << 3,
    expiryField = 1 << 4,
    displayAwakeField = 1 << 5,
    lowPowerOverrideField = 1 << 6,
    batteryOverrideField = 1 << 7,
    closedLidField = 1 << 8,
    // The snapshot's own members, and the reply's member that holds the snapshot.
    holdsField = 1 << 9,
    automationPausedField = 1 << 10,
    snapshotField = 1 << 11,
    // Stands for any key this reader does not use. It is never required, and key() allows it to
    // repeat.
    otherField = 1 << 12,
};

// These are the members every hold must name. expiry, batteryOverride and closedLid may be left
// out.
constexpr std::uint16_t requiredHoldFields =
    idField | sourceField | labelField | createdAtField | displayAwakeField | lowPowerOverrideField;

// Any key that is not a hold member maps to otherField, so its value is accepted or passed over.
Field holdField(std::string_view key) {
    if (key == "id")
        return idField;
    if (key == "source")
        return sourceField;
    if (key == "label")
        return labelField;
    if (key == "createdAt")
        return createdAtField;
    if (key == "expiry")
        return expiryField;
    if (key == "displayAwake")
        return displayAwakeField;
    if (key == "lowPowerOverride")
        return lowPowerOverrideField;
    if (key == "batteryOverride")
        return batteryOverrideField;
    if (key == "closedLid")
        return closedLidField;
    return otherField;
}

// A date as json::date reads it: a number of seconds in the given form, refused unless plausible.
std::optional<Date> readDate(double value, DateEncoding dates) {
    // Plausibility is always judged in seconds since 2001, whichever encoding the text used.
    const Date date = dates == DateEncoding::since2001 ? Date{value} : Date::fromUnix(value);
    if (!isPlausibleDateValue(date.secondsSince2001))
        return std::nullopt;
    return date;
}

// The parser's events, followed through the few places a snapshot's members can be; any value
// of an unknown member is passed over whole. A handler that returns false ends the parse, and
// the text is then left to the general reader.
class SnapshotEvents {
  public:
    // textBytes is used only to size the holds list up front.
    SnapshotEvents(DateEncoding dates, Place place, std::size_t textBytes)
        : m_dates(dates), m_place(place), m_textBytes(textBytes) {}

    // Gives nothing unless the top-level value closed and a complete snapshot was read. A reply
    // object with no "snapshot" member reaches `after` without m_snapshotRead being set.
    std::optional<EngineSnapshot> result() {
        if (m_where != Where::after || !m_snapshotRead)
            return std::nullopt;
        return std::move(m_snapshot);
    }

    // A null for a required hold member, for "holds", for "automationPaused" or for the reply's
    // "snapshot" returns false. The member's bit is already set in m_given, so a null optional
    // counts as given but stays absent in the freshly reset hold.
    bool null() {
        if (m_skipping > 0)
            return true;
        // Null in an optional member of a hold reads as absent.
        if (m_where == Where::hold)
            return m_field == expiryField || m_field == batteryOverrideField || m_field == closedLidField ||
                   m_field == otherField;
        return scalarElsewhere();
    }

    // A boolean where a string or number member is due hits the default case and ends the parse.
    bool boolean(bool value) {
        if (m_skipping > 0)
            return true;
        if (m_where == Where::snapshot && m_field == automationPausedField) {
            m_snapshot.automationPaused = value;
            return true;
        }
        if (m_where != Where::hold)
            return scalarElsewhere();
        switch (m_field) {
        case displayAwakeField: m_hold.displayAwake = value; return true;
        case lowPowerOverrideField: m_hold.lowPowerOverride = value; return true;
        case batteryOverrideField: m_hold.batteryOverride = value; return true;
        case closedLidField: m_hold.closedLid = value; return true;
        case otherField: return true;
        default: return false;
        }
    }

    // Every number is funnelled through number(). Only dates take numbers.
    bool number_integer(std::int64_t value) { return number(static_cast<double>(value)); }
    bool number_unsigned(std::uint64_t value) { return number(static_cast<double>(value)); }
    bool number_float(double value, const std::string&) { return number(value); }

    // An id that does not parse as a UUID, or a source that names no HoldSource, ends the parse.
    // The label is moved out of the parser's buffer.
    bool string(std::string& value) {
        if (m_skipping > 0)
            return true;
        if (m_where != Where::hold)
            return scalarElsewhere();
        switch (m_field) {
        case idField: {
            const auto id = UUID::parse(value);
            if (!id)
                return false;
            m_hold.id = *id;
            return true;
        }
        case sourceField: {
            const auto source = holdSourceFrom(value);
            if (!source)
                return false;
            m_hold.source = *source;
            return true;
        }
        case labelField: m_hold.label = std::move(value); return true;
        case otherField: return true;
        default: return false;
        }
    }

    // Binary values are refused.
    bool binary(JSON::binary_t&) { return false; }

    // deeper() counts every object, including skipped ones, so the depth limit holds inside
    // passed-over values too.
    bool start_object(std::size_t) {
        if (!deeper())
            return false;
        if (m_skipping > 0) {
            // m_skipping counts the containers still open inside a skipped value. skipValue sets
            // it to 1 for the container just opened.
            ++m_skipping;
            return true;
        }
        switch (m_where) {
        case Where::before:
            // The first object is either the snapshot itself or the reply that holds it.
            m_where = m_place == Place::whole ? Where::snapshot : Where::reply;
            return true;
        case Where::reply:
            // Any reply member other than "snapshot" whose value is an object is passed over.
            if (m_field != snapshotField)
                return skipValue();
            m_where = Where::snapshot;
            return true;
        case Where::holds:
            // Each hold starts from a default Hold with an empty mask. The snapshot's mask was
            // saved in m_snapshotGiven by key().
            m_hold = Hold{};
            m_given = none;
            m_where = Where::hold;
            return true;
        case Where::snapshot:
        // An object is accepted here only as the value of an unknown member. An object given for
        // "holds" or for a hold member ends the parse.
        case Where::hold: return m_field == otherField && skipValue();
        case Where::after: return false;
        }
        return false;
    }

    bool end_object() {
        // The depth is lowered before the skip check, so skipped containers balance their own
        // start events.
        --m_depth;
        if (m_skipping > 0) {
            --m_skipping;
            return true;
        }
        switch (m_where) {
        case Where::hold:
            if ((m_given & requiredHoldFields) != requiredHoldFields)
                return false;
            m_snapshot.holds.push_back(std::move(m_hold));
            m_where = Where::holds;
            return true;
        case Where::snapshot:
            if ((m_given & (holdsField | automationPausedField)) != (holdsField | automationPausedField))
                return false;
            m_snapshotRead = true;
            // Restores the reply's mask, so a second "snapshot" key in the reply is still caught
            // as a duplicate.
            m_given = m_replyGiven;
            m_where = m_place == Place::whole ? Where::after : Where::reply;
            return true;
        // Closing the reply needs no check here; result() refuses when no snapshot was read.
        case Where::reply: m_where = Where::after; return true;
        default: return false;
        }
    }

    bool start_array(std::size_t) {
        if (!deeper())
            return false;
        if (m_skipping > 0) {
            ++m_skipping;
            return true;
        }
        switch (m_where) {
        case Where::reply: return m_field == otherField && skipValue();
        case Where::snapshot:
            if (m_field == holdsField) {
                // No hold is written in fewer bytes than this: the list never grows again.
                constexpr std::size_t leastHoldBytes = 100;
                // For example, a 1,000,000-byte text reserves 10,000 holds, and text under 100
                // bytes reserves none.
                m_snapshot.holds.reserve(m_textBytes / leastHoldBytes);
                m_where = Where::holds;
                return true;
            }
            // A "holds" member that is not an array ends the parse. Arrays elsewhere are accepted
            // only as unknown members' values.
            return m_field == otherField && skipValue();
        case Where::hold: return m_field == otherField && skipValue();
        default: return false;
        }
    }

    bool end_array() {
        --m_depth;
        if (m_skipping > 0) {
            --m_skipping;
            return true;
        }
        // Outside a skipped value, the holds list is the only array this reader enters.
        if (m_where != Where::holds)
            return false;
        // Restores the snapshot's mask, so a second "holds" or "automationPaused" key is caught.
        m_given = m_snapshotGiven;
        m_where = Where::snapshot;
        return true;
    }

    bool key(std::string& name) {
        if (m_skipping > 0)
            return true;
        Field field = otherField;
        switch (m_where) {
        // Keys are sorted into members by the level they appear at. Keys never arrive in the
        // before, holds or after states, so those refuse.
        case Where::reply: field = name == "snapshot" ? snapshotField : otherField; break;
        case Where::snapshot:
            field = name == "holds" ? holdsField : name == "automationPaused" ? automationPausedField : otherField;
            break;
        case Where::hold: field = holdField(name); break;
        default: return false;
        }
        // A member named twice is left to the general reader, which keeps the last.
        if (field != otherField && (m_given & field) != 0)
            return false;
        // The mask is copied out for the reply and snapshot levels because entering a hold or the
        // holds list replaces m_given.
        m_given = static_cast<std::uint16_t>(m_given | field);
        if (m_where == Where::reply)
            m_replyGiven = m_given;
        else if (m_where == Where::snapshot)
            m_snapshotGiven = m_given;
        m_field = field;
        return true;
    }

    // Any syntax error stops the parse, and sax_parse then returns false.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  private:
    enum class Where { before, reply, snapshot, holds, hold, after };

    // Only createdAt and expiry take numbers. A number for any other known hold member, or an
    // implausible date, ends the parse.
    bool number(double value) {
        if (m_skipping > 0)
            return true;
        if (m_where != Where::hold)
            return scalarElsewhere();
        if (m_field == otherField)
            return true;
        if (m_field != createdAtField && m_field != expiryField)
            return false;
        const auto date = readDate(value, m_dates);
        if (!date)
            return false;
        if (m_field == createdAtField)
            m_hold.createdAt = *date;
        else
            m_hold.expiry = *date;
        return true;
    }

    // A scalar outside a hold: the value of a member this reader passes over, or a value where
    // an object or array was wanted.
    bool scalarElsewhere() const {
        // A scalar at the top level, inside the holds list, or for the "snapshot" or "holds"
        // member is refused.
        return (m_where == Where::reply || m_where == Where::snapshot) && m_field == otherField;
    }

    bool skipValue() {
        m_skipping = 1;
        return true;
    }

    // Nested no deeper than the general reader reads.
    bool deeper() { return ++m_depth <= maximumJSONDepth; }

    DateEncoding m_dates;
    Place m_place;
    std::size_t m_textBytes;
    // Where the parse stands: before the first object, in the reply, in the snapshot, in the holds
    // list, in one hold, or after the last object closes.
    Where m_where = Where::before;
    // The member whose value the next event carries.
    Field m_field = none;
    std::uint16_t m_given = none;
    std::uint16_t m_replyGiven = none;
    std::uint16_t m_snapshotGiven = none;
    // Open containers from the top level, checked against maximumJSONDepth.
    std::size_t m_depth = 0;
    std::size_t m_skipping = 0;
    Hold m_hold;
    EngineSnapshot m_snapshot;
    bool m_snapshotRead = false;
};

} // namespace

std::optional<EngineSnapshot> readSnapshot(std::string_view text, DateEncoding dates, Place place) {
    // A NUL byte would end the text for the parser; the general reader refuses it.
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    SnapshotEvents events(dates, place, text.size());
    // Strict parsing makes any text after the top-level value an error. A handler returning false
    // also makes sax_parse return false.
    if (!JSON::sax_parse(text.begin(), text.end(), &events, JSON::input_format_t::json, true))
        return std::nullopt;
    // Even after a successful parse this can give nothing, for instance when the reply lacked
    // "snapshot".
    return events.result();
}

} // namespace oculant::HoldsJSON
