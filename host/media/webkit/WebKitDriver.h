#pragma once

// Shared by the module's two halves: the driver's start and its pages.
#include "host/media/WebEngineDriver.h"

#include <webkit2/webkit2.h>

namespace host::web::webkit {

const Host& host();
WebKitWebContext* context();
// The CA named by HOST_TLS_CA_FILE, or null.
GTlsCertificate* extraCA();

Page* createPage(PageEvents* events, bool native, double zoom);

} // namespace host::web::webkit
