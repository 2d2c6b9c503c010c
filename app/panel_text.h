// The panel's own characters, collected at build time from the control
// panel's sources (ui/): every non-ASCII character they contain, as UTF-8.
// With printable ASCII it is what the interface font must render at start-up.
#pragma once

extern const char kPanelText[];
