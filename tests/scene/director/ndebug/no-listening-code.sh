#!/bin/sh
# The object files given call no function that makes, binds, listens on, accepts or polls a
# socket. "send" must show, or nm lists nothing this check could judge.
symbols=$(nm -u "$@") || exit 1
if ! echo "$symbols" | grep -Eq '^ *U send(@.*)?$'; then
  echo "nm shows no send: cannot judge"
  exit 1
fi
if echo "$symbols" | grep -E '^ *U (socket|bind|listen|accept4?|poll|pipe2?)(@.*)?$'; then
  exit 1
fi
exit 0
