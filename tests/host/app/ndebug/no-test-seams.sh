#!/bin/sh
# The object files given define and call nothing of the test seams (host::seam) or of test
# hooks (a ::test:: namespace, a write hook). The video view's, the audio player's, the
# user-defaults store's and the atomic write's own code must show, or nm lists nothing this
# check could judge.
symbols=$(nm -C "$@") || exit 1
for own in 'host::ui::VideoView::play()' 'kite::experimental::AudioPlayer::play2d()' \
    'host::UserDefaults::set(' 'host::writeFileAtomically('; do
  if ! echo "$symbols" | grep -Fq "$own"; then
    echo "nm shows no $own: cannot judge"
    exit 1
  fi
done
if echo "$symbols" | grep -E 'host::seam::|::test::|[Ww]riteHook'; then
  exit 1
fi
exit 0
