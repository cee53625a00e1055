"""The game's 17 sounds: short tones synthesised here, finished and encoded to MP3 by sox.

Mono 44.1 kHz, MPEG-1 Layer III through sox's LAME writer; all far below the size that the
audio engine streams instead of decoding whole.
"""

import os
import subprocess
import tempfile
import wave

import numpy as np

RATE = 44100


def _t(seconds):
    return np.arange(int(RATE * seconds)) / RATE


def _env(n, attack=0.005, release=None):
    """Attack then exponential decay over n samples."""
    t = np.arange(n) / RATE
    a = np.clip(t / max(attack, 1e-4), 0, 1)
    dur = n / RATE
    r = release if release is not None else dur / 4.0
    return a * np.exp(-t / r)


def tone(freq, seconds, shape="sine", attack=0.005, release=None, bend=0.0):
    """A note: `bend` glides the pitch by that factor over the note."""
    t = _t(seconds)
    f = freq * (1 + bend * t / seconds)
    phase = 2 * np.pi * np.cumsum(f) / RATE
    if shape == "sine":
        w = np.sin(phase)
    elif shape == "bell":
        w = np.sin(phase) + 0.4 * np.sin(2.76 * phase) + 0.2 * np.sin(5.4 * phase)
    elif shape == "square":
        w = np.tanh(4 * np.sin(phase)) * 0.6
    elif shape == "pluck":
        w = np.sin(phase) + 0.5 * np.sin(2 * phase) * np.exp(-t * 30)
    else:
        raise ValueError(shape)
    return w * _env(len(t), attack, release)


def noise(seconds, seed, lowpass=0.2, rise=False):
    rnd = np.random.default_rng(seed)
    n = rnd.standard_normal(int(RATE * seconds))
    # One-pole low-pass: a soft whoosh rather than hiss.
    out = np.empty_like(n)
    acc = 0.0
    k = lowpass
    for i, v in enumerate(n):
        acc += k * (v - acc)
        out[i] = acc
    t = np.linspace(0, 1, len(out))
    shape = np.sin(np.pi * (t ** (0.6 if rise else 1.4)))
    return out * shape * 2.5


def seq(*parts):
    """Places (start seconds, samples) parts on one track."""
    end = max(int(s * RATE) + len(p) for s, p in parts)
    out = np.zeros(end)
    for s, p in parts:
        i = int(s * RATE)
        out[i:i + len(p)] += p
    return out


def arpeggio(freqs, step, note, shape="bell", release=None):
    return seq(*[(i * step, tone(f, note, shape, release=release)) for i, f in enumerate(freqs)])


C5, D5, E5, F5, G5, A5, B5 = 523.25, 587.33, 659.25, 698.46, 783.99, 880.0, 987.77
C6, E6, G6 = 1046.5, 1318.5, 1568.0


def _wheel():
    parts, t, gap = [], 0.0, 0.05
    while t < 2.85:
        parts.append((t, tone(2400, 0.03, "pluck", attack=0.001, release=0.006) * 0.8))
        t += gap
        gap *= 1.045
    parts.append((t, tone(C6, 0.15, "bell", release=0.05)))
    return seq(*parts)


SOUNDS = {
    "Wemble_ButtonClick.mp3": lambda: tone(1400, 0.1, "pluck", attack=0.001, release=0.02),
    "Qyx_PageChange_Forward.mp3": lambda: noise(0.3, 1, 0.12, rise=True) * 0.6
    + tone(500, 0.3, "sine", release=0.12, bend=0.8) * 0.25,
    "Qyx_OpenShop.mp3": lambda: arpeggio([G5, C6], 0.12, 0.38, release=0.12),
    "Wemble_BuyItem.mp3": lambda: arpeggio([C6, E6, G6, C6 * 2], 0.07, 0.35, release=0.09),
    "Wemble_Correct.mp3": lambda: arpeggio([C5, E5, G5, C6], 0.12, 0.64, release=0.18),
    "Wemble_Incorrect.mp3": lambda: seq((0, tone(220, 0.22, "square", release=0.1)),
                                        (0.2, tone(165, 0.3, "square", release=0.12))),
    "Wemble_Letter_Add.mp3": lambda: tone(880, 0.1, "pluck", attack=0.002, release=0.025,
                                          bend=0.4),
    "Wemble_Letter_Remove.mp3": lambda: tone(620, 0.1, "pluck", attack=0.002, release=0.025,
                                             bend=-0.35),
    "Wemble_LettersAppear.mp3": lambda: arpeggio([C5, D5, E5, G5, A5, C6, E6], 0.07, 0.25,
                                                 release=0.08) * 0.8,
    "Wemble_Power_ExposeLetter.mp3": lambda: arpeggio([E6, G6, E6 * 1.5], 0.08, 0.3,
                                                      release=0.1),
    "Wemble_Power_RemoveLetters.mp3": lambda: noise(0.5, 2, 0.25) * 0.5
    + tone(900, 0.5, "sine", release=0.2, bend=-0.6) * 0.3,
    "Wemble_Power_SolveQuestion.mp3": lambda: arpeggio([G5, C6, E6, G6], 0.1, 0.44,
                                                       release=0.15),
    "Wemble_Window_Appear.mp3": lambda: noise(0.3, 3, 0.08) * 0.7,
    "Quillo_CoinFlyUp.mp3": lambda: seq((0, tone(B5 * 2, 0.15, "bell", 0.001, 0.04)),
                                        (0.04, tone(E6 * 1.5, 0.11, "bell", 0.001, 0.04))),
    "Wemble_LevelUp.mp3": lambda: seq((0, arpeggio([C5, E5, G5], 0.1, 0.3, "square", 0.1)),
                                      (0.3, tone(C6, 0.7, "bell", release=0.25))),
    "award_sound.mp3": lambda: arpeggio([C6, E6, G6, C6, E6, G6, C6 * 2], 0.11, 0.34,
                                        release=0.08),
    "slot-spinning-wheel.mp3": _wheel,
}


def _write_wav(path, samples):
    peak = np.max(np.abs(samples)) or 1.0
    pcm = (samples / peak * 0.8 * 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(pcm.tobytes())


def write(name, directory):
    """Synthesises one sound into directory/name (MP3); returns [path]."""
    os.makedirs(directory, exist_ok=True)
    path = os.path.join(directory, name)
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, "in.wav")
        _write_wav(wav, SOUNDS[name]())
        subprocess.run(["sox", "-R", "-q", wav, "-C", "128", path, "reverb", "18", "50", "60",
                        "gain", "-n", "-2"], check=True)
    return [path]
