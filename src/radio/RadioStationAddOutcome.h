#pragma once

namespace vesk {

// What `InternetRadioStore::add` did with a station, so that a caller adding
// many can tell the user about the ones that did not fit.
enum class RadioStationAddOutcome {
    added,       // a new stream, appended
    updated,     // a known stream, its entry refreshed
    unchanged,   // a known stream with nothing new
    rejected,    // the stream address is not an http or https address with a host
    listFull,    // a new stream, but the list already holds 10,000 stations
};

} // namespace vesk
