#pragma once

// The installed fonts of the machine, enumerated once per process the first time a
// document needs them and shared by every document afterwards (read only).

class CFontEnumerator;

const CFontEnumerator& InstalledFontCatalogue();
