// The keys of the transliteration, as the panel shows them: what to type and what it writes,
// the very characters the converter's references stand for (web/tests/keys_panel.test.mjs
// holds this list to the front-end layer's key listing).
export const keyGroups = [
  {
    name: 'Letters',
    keys: [
      ['a', 'α'], ['b', 'β'], ['g', 'γ'], ['d', 'δ'], ['e', 'ε'], ['z', 'ζ'], ['h', 'η'],
      ['q', 'θ'], ['i', 'ι'], ['k', 'κ'], ['l', 'λ'], ['m', 'μ'], ['n', 'ν'], ['x', 'ξ'],
      ['o', 'ο'], ['p', 'π'], ['r', 'ρ'], ['s', 'σ ς'], ['j', 'ς'], ['t', 'τ'], ['u', 'υ'],
      ['f', 'φ'], ['c', 'χ'], ['y', 'ψ'], ['w', 'ω'], ['v', 'ϝ'],
      ['S', 'Σ'], ['J', 'Ϲ'], ['V', 'Ϝ'],
    ],
  },
  {
    name: 'Marks, before the vowel',
    keys: [
      ['>', '◌̓', 'smooth breathing'], ['<', '◌̔', 'rough breathing'], ['/', '◌́', 'acute'],
      ['\\', '◌̀', 'grave'], ['^', '◌͂', 'circumflex'], ['=', '◌̈', 'diaeresis'],
      ['|', '◌ͅ', 'iota subscript'],
    ],
  },
  {
    name: 'Signs',
    keys: [
      ['&', 'καὶ'], ["'", '᾿'], [';', '·'], ['`', '῾'], ['"', '“ ”'], ['--', '–'],
      ['[[', '〚'], [']]', '〛'], ['{{', '〈'], ['}}', '〉'],
      ['$', '$…$', 'opens or closes a passage'], ['$$', '$', 'a dollar sign'],
    ],
  },
];
