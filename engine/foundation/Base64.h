#pragma once

namespace kite {

// Decodes standard base64 (RFC 4648 alphabet) into a new malloc'ed buffer that the
// caller frees. Characters outside the alphabet are skipped and decoding stops at the
// first '='. Returns the decoded length; 0 with *out null when the text ends in an
// incomplete group or decodes to nothing.
int base64Decode(const unsigned char* in, unsigned int inLength, unsigned char** out);

} // namespace kite
