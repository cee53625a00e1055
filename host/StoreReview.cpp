/*
 * Answers a review request by writing one record line, nothing more.
 */
#include "host/StoreReview.h"

#include "host/AppDiagnostics.h"

namespace host::review {

const char* const kControllerClass = "SKStoreReviewController";

void requestReview()
{
    record("review.request");
}

} // namespace host::review
