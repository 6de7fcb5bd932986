// Chips and voices: a panel per chip the song uses (named by the library), with mute and solo for
// the chip and for each of its voices; voices the song never sounds are greyed out. Mutes belong to
// the song selected: selecting another song clears them.
import { $, state, currentSong } from './page.mjs';
import { changeSettings } from './settings.mjs';
import { showScopeMutes } from './scopes.mjs';

const allChips = () => state.quorv.chips.reduce((mask, c) => mask | c.bit, 0);

export function buildMixer(facts) {
  const root = $('chips');
  root.replaceChildren();
  const used = state.quorv.chips.filter((chip) => facts.chips & chip.bit);
  if (used.length === 0) {
    const none = document.createElement('p');
    none.className = 'help';
    none.textContent = 'This song writes to no chip: it is silent.';
    root.append(none);
  }
  for (const chip of used) {
    const set = document.createElement('fieldset');
    set.className = `chip chip-${chip.name}`;
    set.dataset.chip = chip.bit;
    const legend = document.createElement('legend');
    legend.append(chip.label);
    legend.append(toggle('mute-toggle', 'mute', `Mute ${chip.label}`, () => toggleChipMute(chip.bit), { chip: chip.bit, kind: 'mute' }));
    legend.append(toggle('solo', 'solo', `Solo ${chip.label}`, () => soloChip(chip.bit), { chip: chip.bit, kind: 'solo' }));
    set.append(legend);
    const voices = document.createElement('div');
    voices.className = 'voices';
    for (const voice of state.quorv.voices.filter((v) => v.chip === chip.bit)) {
      const inUse = (facts.voicesUsed & (1 << voice.index)) !== 0;
      const group = document.createElement('span');
      group.className = 'voice';
      const mute = toggle('mute-toggle', voice.name, `Mute ${voice.name}${inUse ? '' : ' (not used by this song)'}`,
        () => toggleVoiceMute(voice.index), { voice: voice.index, kind: 'mute' });
      const solo = toggle('solo', 'S', `Solo ${voice.name}`, () => soloVoice(voice.index), { voice: voice.index, kind: 'solo' });
      mute.disabled = !inUse;
      solo.disabled = !inUse;
      group.append(mute, solo);
      voices.append(group);
    }
    set.append(voices);
    root.append(set);
  }
  showMutes();
}

function toggle(className, text, label, onClick, data) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = className;
  button.textContent = text;
  button.setAttribute('aria-label', label);
  button.setAttribute('aria-pressed', 'false');
  Object.assign(button.dataset, data);
  button.addEventListener('click', onClick);
  return button;
}

const usedVoices = () => (currentSong()?.facts.voicesUsed ?? 0) >>> 0;

// For the next song: the worklet takes the settings with the song, and buildMixer shows them.
export function resetMutes() {
  Object.assign(state.settings, { voiceMute: 0, chipMute: 0 });
}

export function toggleVoiceMute(index) {
  changeSettings({ voiceMute: (state.settings.voiceMute ^ (1 << index)) >>> 0 });
}

export function toggleChipMute(bit) {
  changeSettings({ chipMute: state.settings.chipMute ^ bit });
}

function soloVoice(index) {
  const used = usedVoices();
  const alone = (used & ~(1 << index)) >>> 0;
  const soloed = (state.settings.voiceMute & used) >>> 0 === alone && !(state.settings.voiceMute & (1 << index));
  changeSettings({ voiceMute: soloed ? 0 : alone });
}

function soloChip(bit) {
  const others = allChips() & ~bit;
  changeSettings({ chipMute: state.settings.chipMute === others ? 0 : others });
}

// Whether a chip's or a voice's sound is left out (a voice also when its chip is).
export function isMuted({ chip, voice }) {
  const { voiceMute, chipMute } = state.settings;
  if (chip) return (chipMute & chip) !== 0;
  return (voiceMute & (1 << voice)) !== 0 || (chipMute & state.quorv.voices[voice].chip) !== 0;
}

export function showMutes() {
  const { voiceMute, chipMute } = state.settings;
  const used = usedVoices();
  for (const button of $('chips').querySelectorAll('button')) {
    const d = button.dataset;
    let pressed;
    if (d.chip && d.kind === 'mute') pressed = (chipMute & d.chip) !== 0;
    else if (d.chip) pressed = chipMute === (allChips() & ~d.chip);
    else if (d.kind === 'mute') pressed = (voiceMute & (1 << d.voice)) !== 0;
    else pressed = used !== (1 << d.voice) && ((voiceMute & used) >>> 0) === ((used & ~(1 << d.voice)) >>> 0);
    button.setAttribute('aria-pressed', String(pressed));
  }
  showScopeMutes();
}
