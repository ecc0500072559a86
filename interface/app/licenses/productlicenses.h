#pragma once

namespace kelvo {

// Adds the licences of everything KelvoVPN ships to the licence registry:
// first the tunnel's own components, then the libraries the programs link.
// Safe to call more than once.
void registerProductLicenses();

} // namespace kelvo
