/*
 * Turns a label's text into letter positions, then into one textured quad per visible letter in
 * the batch of that letter's atlas page. alignText drives the work: it prepares the glyph
 * definitions, adds batches for new pages, breaks the text into lines, aligns them and fills the
 * batches. The steps share _lettersInfo, indexed by position in the text, and _linesWidth and
 * _linesOffsetX, indexed by line, so wrapping must run before the offsets are computed, and both
 * before quads are placed. With shrinking overflow, text that is too tall or too wide is laid out
 * again at smaller sizes.
 */
#include "scene/text/Label.h"

#include "foundation/StringUtils.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"
#include "scene/director/Director.h"
#include "scene/text/FontFNT.h"
#include "scene/sprites/Sprite.h"
#include "scene/sprites/SpriteBatchNode.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace kite {

namespace {

// Quads a new page batch is created for; a label with a single page then reserves room for its
// whole text in alignText.
constexpr ssize_t kBatchCapacity = 29;

float contentScaleFactor()
{
    return Director::getInstance()->getContentScaleFactor();
}

// A no-break space is measured as a space.
char32_t lookupCode(char32_t character)
{
    return character == 0x00A0 ? U' ' : character;
}

} // namespace

// Returns a pointer into the atlas's own map, or null when the character has no entry. Do not hold
// it across shrinkToFit, which rewrites that map. The character is looked up as it stands, without
// the mapping of lookupCode.
const FontLetterDefinition* Label::findLetterDefinition(char32_t character) const
{
    const auto& definitions = _fontAtlas->getLetterDefinitions();
    auto it = definitions.find(character);
    return it == definitions.end() ? nullptr : &it->second;
}

bool Label::alignText()
{
    if (!_fontAtlas || _utf32Text.empty()) {
        setContentSize(Size());
        return true;
    }
    // Must come before the pages are counted, as preparing glyphs may add pages that then need
    // batches.
    _fontAtlas->prepareLetterDefinitions(_utf32Text);
    const FontAtlas::Textures& pages = _fontAtlas->getTextures();
    // Starts at the number of batches already there, so existing ones are kept. Batch i belongs to
    // page i, because a definition's textureID indexes both.
    for (auto index = static_cast<int>(_batchNodes.size()); index < static_cast<int>(pages.size()); ++index) {
        SpriteBatchNode* batchNode = SpriteBatchNode::create(_fontAtlas->getTexture(index), kBatchCapacity);
        if (!batchNode) {
            break; // pages and batches must stay in step
        }
        _isOpacityModifyRGB = batchNode->getTexture()->hasPremultipliedAlpha();
        _blendFunc = batchNode->getBlendFunc();
        batchNode->setAnchorPoint(Vec2(0, 1));
        batchNode->setPosition(Vec2());
        _batchNodes.pushBack(batchNode);
    }
    if (_batchNodes.empty()) {
        return true;
    }
    if (_batchNodes.size() == 1) {
        _batchNodes.at(0)->reserveCapacity(static_cast<ssize_t>(_utf32Text.size()));
    }
    _reusedLetter->setBatchNode(_batchNodes.at(0));

    _lengthOfString = 0;
    _textDesiredHeight = 0;
    _linesWidth.clear();
    layOutLines();

    // Height can be judged from the line count alone, so it is settled before any quad is built.
    // Width is only found out while placing quads, below.
    if (_overflow == Overflow::SHRINK && getRenderingFontSize() > 0 && textExceedsHeight()) {
        shrinkToFit([this] { return textExceedsHeight(); });
    }
    if (!placeLetterQuads()) {
        if (_overflow == Overflow::SHRINK) {
            shrinkToFit([this] { return textExceedsWidth(); });
        }
        // Placement stopped part way, so the letter sprites and colours are not refreshed on this
        // path, and the caller is told by the false result.
        return false;
    }
    // Needs the atlas indices that placeLetterQuads has just assigned.
    refreshLetterSprites();
    updateColor();
    return true;
}

void Label::layOutLines()
{
    if (_maxLineWidth > 0 && !_lineBreakWithoutSpaces) {
        wrapTextByWord();
    } else {
        wrapTextByChar();
    }
    // Reads the content size, line widths and text height that finishWrap sets at the end of
    // either wrap.
    computeLineOffsets();
}

bool Label::wrapTextByWord()
{
    return wrapText([this](const std::u32string& text, int start, int length) {
        return wordTokenLength(text, start, length);
    });
}

bool Label::wrapTextByChar()
{
    return wrapText(&Label::charTokenLength);
}

// Breaks the text into lines and places every letter relative to the top line (y measured
// downwards as negative numbers); computeLineOffsets aligns them afterwards.
bool Label::wrapText(const TokenLength& tokenLength)
{
    // Word measuring and letter placing both use _bmfontScale, so it has to be current before the
    // first token.
    computeBMFontScale();
    WrapState state;
    state.csf = contentScaleFactor();
    state.scale = _bmfontScale;
    state.lineSpacing = _lineSpacing * state.csf;
    state.length = getStringLength();
    // Shrinking lays the text out again: start from no lines each time.
    _linesWidth.clear();

    int index = 0;
    while (index < state.length) {
        if (_utf32Text[static_cast<size_t>(index)] == U'\n') {
            _linesWidth.push_back(state.letterRight);
            stepLine(state);
            recordSkippedChar(index, U'\n');
            index += 1;
            continue;
        }
        const int tokenLen = tokenLength(_utf32Text, index, state.length);
        if (placeToken(state, index, tokenLen)) {
            index += tokenLen;
        } // else the whole token again, on the new line
    }
    finishWrap(state);
    return true;
}

void Label::stepLine(WrapState& state)
{
    // The pen moves down in undivided units: with a line height of 40, scale 1, spacing 5 and a
    // content scale of 2, the step is 40 + 10 = 50. Callers push the finished line's width first,
    // because letterRight is reset here; that keeps one width per line index.
    state.nextTokenY -= _lineHeight * state.scale + state.lineSpacing;
    state.lineIndex += 1;
    state.letterRight = 0;
    state.nextTokenX = 0;
}

// Places the token's letters on the current line; false, having started a new line, when a
// letter of a token that does not start its line would pass the wrap width.
bool Label::placeToken(WrapState& state, int index, int tokenLen)
{
    const float csf = state.csf;
    const float scale = state.scale;
    // The token's extents are gathered in locals and copied to the state only once the whole token
    // fits. When it does not, the values set by stepLine must stand.
    float tokenRight = state.letterRight;
    float tokenHighest = state.highestY;
    float tokenLowest = state.lowestY;
    float nextLetterX = state.nextTokenX;
    // Saved before the loop because the token's first letters may already reset state.whitespace
    // to 0 when a later letter forces the wrap. The finished line's width must still lose the
    // spaces before this token.
    const float whitespaceAtStart = state.whitespace;

    for (int k = 0; k < tokenLen; ++k) {
        const int letterIndex = index + k;
        const char32_t character = _utf32Text[static_cast<size_t>(letterIndex)];
        if (character == U'\r') {
            recordSkippedChar(letterIndex, character);
            continue;
        }
        if (character == U'\b') {
            recordSkippedChar(letterIndex, character);
            // The next letter is placed at the current pen without moving it, so the letter after
            // that lands on the same spot. That next letter also cannot trigger a wrap.
            state.advance = false;
            continue;
        }
        FontLetterDefinition def;
        if (!_fontAtlas->getLetterDefinitionForChar(lookupCode(character), def)) {
            recordSkippedChar(letterIndex, character);
            continue;
        }
        const float letterX = (nextLetterX + def.offsetX * scale) / csf;
        // With a limit of 100, a letter at 90 that is 15 wide would end at 105 and moves its token
        // down. Spaces may hang over the edge instead. After stepLine nextTokenX is 0, so this
        // test cannot fail the same token twice, which is what keeps the loop in wrapText moving
        // forward.
        if (_enableWrap && _maxLineWidth > 0 && state.nextTokenX > 0 && letterX + def.width * scale > _maxLineWidth &&
            !StringUtils::isUnicodeSpace(character) && state.advance) {
            _linesWidth.push_back(state.letterRight - whitespaceAtStart);
            state.whitespace = 0;
            stepLine(state);
            return false;
        }
        const float letterY = (state.nextTokenY - def.offsetY * scale) / csf;
        // If a later letter of the token forces a wrap, the retry overwrites this entry with the
        // new line's position.
        recordLetter(Vec2(letterX, letterY), character, letterIndex, state.lineIndex);
        if (state.advance) {
            // The kerning of a pair is stored at its second letter, so the last letter of the text
            // has none to read.
            const bool kerned = _horizontalKernings && letterIndex < state.length - 1;
            const float kerning = kerned ? static_cast<float>(_horizontalKernings[letterIndex + 1]) : 0;
            const float step = kerning + static_cast<float>(def.xAdvance) * scale + _additionalKerning;
            nextLetterX += step;
            tokenRight = nextLetterX / csf;
            // Running width of the spaces at the end of the line; any other advancing letter
            // resets it.
            state.whitespace = StringUtils::isUnicodeSpace(character) ? state.whitespace + step / csf : 0;
        }
        state.advance = true;
        tokenHighest = std::max(tokenHighest, letterY);
        tokenLowest = std::min(tokenLowest, letterY - def.height * scale);
    }
    state.nextTokenX = nextLetterX;
    state.letterRight = tokenRight;
    state.highestY = std::max(state.highestY, tokenHighest);
    state.lowestY = std::min(state.lowestY, tokenLowest);
    return true;
}

// Line widths, the number of lines, the text's height, the content size and the clipping
// limits of the letters.
void Label::finishWrap(const WrapState& state)
{
    float longestLine;
    // A lone line keeps trailing spaces in its width, while the last of several lines drops them.
    if (_linesWidth.empty()) {
        _linesWidth.push_back(state.letterRight);
        longestLine = state.letterRight;
    } else {
        _linesWidth.push_back(state.letterRight - state.whitespace);
        longestLine = *std::max_element(_linesWidth.begin(), _linesWidth.end());
    }
    _numberOfLines = state.lineIndex + 1;
    // Three lines of height 40 at scale 1 and a content scale of 2 give 60, and a spacing of 5
    // adds 2 * 5, making 70. The spacing is not divided here, since _lineSpacing is the value
    // before wrapText multiplied it.
    _textDesiredHeight = static_cast<float>(_numberOfLines) * _lineHeight * state.scale / state.csf;
    if (_numberOfLines > 1) {
        _textDesiredHeight += static_cast<float>(_numberOfLines - 1) * _lineSpacing;
    }
    Size contentSize(_labelWidth, _labelHeight);
    if (_labelWidth <= 0) {
        contentSize.width = longestLine;
    }
    if (_labelHeight <= 0) {
        contentSize.height = _textDesiredHeight;
    }
    setContentSize(contentSize);

    // The limits start as the box and widen for glyphs that reach above the top line or below the
    // last one, so that such overhang is not cut off. A text height of 40 with a lowest point of
    // -43 puts the bottom limit at -3.
    _tailoredTopY = contentSize.height;
    _tailoredBottomY = 0;
    if (state.highestY > 0) {
        _tailoredTopY = contentSize.height + state.highestY;
    }
    if (state.lowestY < -_textDesiredHeight) {
        _tailoredBottomY = _textDesiredHeight + state.lowestY;
    }
}

// The letters of the word starting at `start`: up to a newline, a breaking space or CJK
// character, a character without a glyph, or the letter that would pass the wrap width.
int Label::wordTokenLength(const std::u32string& text, int start, int length)
{
    const float csf = contentScaleFactor();
    const float scale = _bmfontScale;
    int count = 0;
    int pen = 0;
    while (start + count < length) {
        const char32_t character = text[static_cast<size_t>(start + count)];
        if (character == U'\n') {
            break;
        }
        // The breaking character is left out of the word; when it comes first, the count stays 0
        // and it becomes a token of its own.
        if ((StringUtils::isUnicodeSpace(character) || StringUtils::isCJKUnicode(character)) &&
            !StringUtils::isUnicodeNonBreaking(character)) {
            break;
        }
        FontLetterDefinition def;
        if (!_fontAtlas->getLetterDefinitionForChar(lookupCode(character), def)) {
            break;
        }
        // A word too long for a line is cut: with letters 30 wide and a limit of 100, three end at
        // 90 and the fourth would end at 120, so the token has 3 letters.
        if (_maxLineWidth > 0) {
            const float letterX = (static_cast<float>(pen) + def.offsetX * scale) / csf;
            if (letterX + def.width * scale > _maxLineWidth) {
                break;
            }
        }
        // The pen is a whole number, so fractions are dropped after each letter.
        pen = static_cast<int>(static_cast<float>(def.xAdvance) * scale + _additionalKerning + static_cast<float>(pen));
        count += 1;
    }
    // A token is at least one character, or wrapText would never get past a space, a missing glyph
    // or a letter wider than the limit.
    if (count == 0 && length > 0) {
        return 1;
    }
    return count;
}

// A line of 60 in a box of 100 is shifted by 20 when centred and by 40 when right aligned; a line
// wider than the box gets a negative shift.
void Label::computeLineOffsets()
{
    _linesOffsetX.clear();
    const Size& size = _contentSize;
    switch (_hAlignment) {
    case TextHAlignment::LEFT: _linesOffsetX.assign(static_cast<size_t>(_numberOfLines), 0.0f); break;
    case TextHAlignment::CENTER:
        for (float width : _linesWidth) {
            _linesOffsetX.push_back((size.width - width) * 0.5f);
        }
        break;
    case TextHAlignment::RIGHT:
        for (float width : _linesWidth) {
            _linesOffsetX.push_back(size.width - width);
        }
        break;
    }
    // The height added to the letters' downward, negative positions. For a box of 100 and text of
    // 40 it is 100, 70 or 40 for top, centre and bottom.
    switch (_vAlignment) {
    case TextVAlignment::TOP: _letterOffsetY = size.height; break;
    case TextVAlignment::CENTER: _letterOffsetY = (size.height + _textDesiredHeight) * 0.5f; break;
    case TextVAlignment::BOTTOM: _letterOffsetY = _textDesiredHeight; break;
    }
}

// Tests the letter's centre, so up to half a letter may stick out. With wrapping on, the line
// itself must also be wider than the box.
bool Label::isHorizontallyClamped(float letterCentreX, int lineIndex) const
{
    const bool outside = letterCentreX > _contentSize.width || letterCentreX < 0;
    if (!_enableWrap) {
        return outside;
    }
    return outside && _linesWidth[static_cast<size_t>(lineIndex)] > _contentSize.width;
}

// One quad per visible letter into its page's batch, in text order, clipped to the box.
bool Label::placeLetterQuads()
{
    for (SpriteBatchNode* batchNode : _batchNodes) {
        batchNode->getTextureAtlas()->removeAllQuads();
    }
    for (int i = 0; i < _lengthOfString; ++i) {
        LetterLayout& info = _lettersInfo[static_cast<size_t>(i)];
        if (!info.valid) {
            continue;
        }
        const FontLetterDefinition* def = findLetterDefinition(info.character);
        // Also covers pages left without a batch when batch creation in alignText broke off.
        if (!def || def->textureID < 0 || def->textureID >= static_cast<int>(_batchNodes.size())) {
            continue;
        }
        _reusedRect = Rect(def->U, def->V, def->width, def->height);
        float py = info.positionY + _letterOffsetY;
        if (_labelHeight > 0) {
            // Cuts from the top: with a limit of 100, a letter at 105 and 20 high starts 5 further
            // down in the texture, keeps a height of 15 and moves to 100.
            if (py > _tailoredTopY) {
                const float excess = py - _tailoredTopY;
                _reusedRect.origin.y += excess;
                _reusedRect.size.height -= excess;
                py -= excess;
            }
            if (py - def->height * _bmfontScale < _tailoredBottomY) {
                _reusedRect.size.height = py < _tailoredBottomY ? 0 : py - _tailoredBottomY;
            }
        }
        const float lineOffsetX = _linesOffsetX[static_cast<size_t>(info.lineIndex)];
        if (_labelWidth > 0) {
            const float px = info.positionX + def->width * 0.5f * _bmfontScale + lineOffsetX;
            if (isHorizontallyClamped(px, info.lineIndex)) {
                if (_overflow == Overflow::CLAMP) {
                    _reusedRect.size.width = 0;
                } else if (_overflow == Overflow::SHRINK) {
                    // Shrinking is only asked for when the box is wider than the letter; otherwise
                    // the letter is dropped and placement goes on.
                    if (_contentSize.width > def->width) {
                        return false;
                    }
                    _reusedRect.size.width = 0;
                }
            }
        }
        if (_reusedRect.size.height > 0 && _reusedRect.size.width > 0) {
            _reusedLetter->setTextureRect(_reusedRect, def->rotated, _reusedRect.size);
            _reusedLetter->setPosition(info.positionX + lineOffsetX, py);
            SpriteBatchNode* page = _batchNodes.at(def->textureID);
            // Appending at the current end makes the quad count the letter's index in its page,
            // which getLetter and refreshLetterSprites use later.
            const ssize_t atlasIndex = page->getTextureAtlas()->getTotalQuads();
            info.atlasIndex = static_cast<int>(atlasIndex);
            applyLetterScale(_reusedLetter);
            page->insertQuadFromSprite(_reusedLetter, atlasIndex);
        }
    }
    return true;
}

// Steps the font size down by whole points on scaled copies of the glyph metrics until the
// text fits, then renders the label once at the size found.
void Label::shrinkToFit(const std::function<bool()>& exceeds)
{
    const float fontSize = getRenderingFontSize();
    FontAtlas::LetterDefinitions& definitions = _fontAtlas->getLetterDefinitions();
    // The definitions are scaled in place inside the atlas, so a full copy is needed to restore
    // them.
    const FontAtlas::LetterDefinitions pristine = definitions;
    const float lineHeight = _lineHeight;
    int i = 0;
    bool tried = false;
    while (exceeds()) {
        i += 1;
        const float newSize = fontSize - static_cast<float>(i);
        if (newSize <= 0) {
            tried = true;
            break;
        }
        const float factor = newSize / fontSize;
        // Each try starts again from the unscaled metrics so factors do not multiply up: from size
        // 20 the tries use 0.95, then 0.9.
        definitions = pristine;
        _fontAtlas->scaleLetterDefinitions(factor);
        setLineHeight(lineHeight * factor);
        layOutLines();
        tried = true;
    }
    // Line height and metrics go back to full size before the new font size is applied.
    setLineHeight(lineHeight);
    definitions = pristine;
    // Nothing is applied if the text fitted at once, or if the steps passed zero: a size of 2.5
    // ends at -0.5 and is left alone, while 3 ends at 0 and is applied.
    if (tried && fontSize - static_cast<float>(i) >= 0) {
        applyShrunkFontSize(fontSize - static_cast<float>(i));
    }
}

// Without a fixed height finishWrap makes both values equal, so this is then false.
bool Label::textExceedsHeight() const
{
    return _textDesiredHeight > _contentSize.height;
}

// Measures letter centres from the start of their line, leaving out the alignment offset. A label
// without a fixed width never exceeds it.
bool Label::textExceedsWidth()
{
    if (_labelWidth <= 0) {
        return false;
    }
    for (int i = 0; i < _lengthOfString; ++i) {
        const LetterLayout& info = _lettersInfo[static_cast<size_t>(i)];
        if (!info.valid) {
            continue;
        }
        const FontLetterDefinition* def = findLetterDefinition(info.character);
        if (!def) {
            continue;
        }
        const float px = info.positionX + def->width * 0.5f * _bmfontScale;
        if (px > _contentSize.width &&
            (!_enableWrap || _linesWidth[static_cast<size_t>(info.lineIndex)] > _contentSize.width)) {
            return true;
        }
    }
    return false;
}

// A description without a size keeps the font's own scale.
void Label::computeBMFontScale()
{
    _bmfontScale = 1;
    if (_currentLabelType != LabelType::BMFONT || !_fontAtlas) {
        return;
    }
    auto* font = dynamic_cast<FontFNT*>(_fontAtlas->getFont());
    if (font && font->getOriginalFontSize() > 0) {
        // A requested size of 24 at a content scale of 2, for a font made at 32, gives 48 / 32 =
        // 1.5.
        _bmfontScale = _bmFontSize * contentScaleFactor() / static_cast<float>(font->getOriginalFontSize());
    }
}

void Label::applyLetterScale(Sprite* sprite)
{
    if (_currentLabelType == LabelType::BMFONT && _bmFontSize > 0) {
        sprite->setScale(_bmfontScale);
    } else if (std::fabs(_bmFontSize) < FLT_EPSILON) {
        sprite->setScale(0);
    } else {
        sprite->setScale(1);
    }
}

// The entry is stored at the character's place in the text, so skipped characters keep their own
// slots. The array only grows here, which is why readers stop at _lengthOfString. An atlasIndex of
// -1 means no quad has been placed yet.
void Label::recordLetter(const Vec2& position, char32_t character, int letterIndex, int lineIndex)
{
    if (static_cast<size_t>(letterIndex) >= _lettersInfo.size()) {
        _lettersInfo.resize(static_cast<size_t>(letterIndex) + 1);
    }
    LetterLayout& info = _lettersInfo[static_cast<size_t>(letterIndex)];
    info.lineIndex = lineIndex;
    info.character = character;
    const FontLetterDefinition* def = findLetterDefinition(character);
    info.valid = def && def->validDefinition;
    info.positionX = position.x;
    info.positionY = position.y;
    info.atlasIndex = -1;
}

// The line and atlas index keep whatever they held before, so readers must check valid first.
void Label::recordSkippedChar(int letterIndex, char32_t character)
{
    if (static_cast<size_t>(letterIndex) >= _lettersInfo.size()) {
        _lettersInfo.resize(static_cast<size_t>(letterIndex) + 1);
    }
    LetterLayout& info = _lettersInfo[static_cast<size_t>(letterIndex)];
    info.character = character;
    info.valid = false;
}

} // namespace kite
