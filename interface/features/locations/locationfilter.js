.pragma library

// The use filters in chip order: the chip's label and the endpoint group it
// passes ("All" passes every group).
var filters = [
    { label: "All", group: "" },
    { label: "Gaming", group: "Gaming" },
    { label: "Privacy", group: "Privacy" },
    { label: "Calls & access", group: "Calls & access" },
    { label: "Everyday", group: "General" }
]

function groupFor(label) {
    for (var i = 0; i < filters.length; ++i) {
        if (filters[i].label === label)
            return filters[i].group
    }
    return ""
}

// Whether an endpoint passes the search text and the filter label. The
// query is trimmed and lower-cased and must occur in the lower-cased city,
// country, country code and group joined by single spaces.
function matches(endpoint, searchText, filterLabel) {
    var query = searchText.trim().toLowerCase()
    var haystack = [endpoint.city, endpoint.country, endpoint.countryCode, endpoint.group]
                   .join(" ").toLowerCase()
    if (query.length > 0 && haystack.indexOf(query) < 0)
        return false
    var group = groupFor(filterLabel)
    return group.length === 0 || endpoint.group === group
}

function visible(endpoints, searchText, filterLabel) {
    var result = []
    for (var i = 0; i < endpoints.length; ++i) {
        if (matches(endpoints[i], searchText, filterLabel))
            result.push(endpoints[i])
    }
    return result
}

// "10 locations · 8 countries"
function countLine(endpoints) {
    var codes = {}
    var countries = 0
    for (var i = 0; i < endpoints.length; ++i) {
        if (!codes.hasOwnProperty(endpoints[i].countryCode)) {
            codes[endpoints[i].countryCode] = true
            ++countries
        }
    }
    var n = endpoints.length
    return n + (n === 1 ? " location" : " locations") + " · "
         + countries + (countries === 1 ? " country" : " countries")
}

function useLabel(group) {
    return group === "General" ? "Everyday" : group
}
