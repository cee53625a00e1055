#pragma once

// The store's review request, which answers at once on the caller's thread. No dialog is drawn.
// Record line: review.request. The controller class is "SKStoreReviewController"
// (host::app::classExists tells whether the platform has it).
namespace host::review {

extern const char* const kControllerClass;

void requestReview();

} // namespace host::review
