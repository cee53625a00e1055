#pragma once

// The content server serving the test pages (--pages) besides its archives, over TLS with the
// build's development CA, which the web view and the video player are told to trust.
#include "host/ContentServer.h"

#include <cstdlib>

#ifndef KITE_TEST_PAGES
#error "page tests need KITE_TEST_PAGES from the build"
#endif

class PageServer : public ContentServer {
public:
    // Serves `pages` (the checked-in test pages by default) and an empty archive folder.
    explicit PageServer(const std::string& scratch, const std::string& pages = KITE_TEST_PAGES)
        : ContentServer(scratch, {"--pages", pages})
    {
        ::setenv("HOST_TLS_CA_FILE", caFile().c_str(), 1);
    }

    std::string scheme() const { return "https"; }
    std::string page(const std::string& name) const { return first() + "/" + name; }

    // Serves normally again, pages and archives, with the request log forgotten.
    void reset() const
    {
        ContentServer::reset();
        control("pages=1&reset=1");
    }
    // The paths asked for so far, in order.
    std::vector<std::string> requests() const
    {
        std::vector<std::string> out;
        for (const Request& request : ContentServer::requests()) {
            out.push_back(request.path);
        }
        return out;
    }
};
