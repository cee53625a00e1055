/*
 * Answers a review request by writing one diagnostic record, nothing more.
 */
#include "host/services/StoreReview.h"

#include "host/app/AppDiagnostics.h"

namespace host::review {

const char* const kControllerClass = "SKStoreReviewController";

void requestReview()
{
    record("review.request");
}

} // namespace host::review
