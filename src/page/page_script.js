// The census page's script: sorting on several keys, a filter per column,
// the summary and chart of the rows a filter leaves, the column chooser (the
// columns not shown at first are made from the page's data when asked for),
// the view kept in the address (#?sort=...&period=...), the pictures drawn
// as their rows come into view, and a record's detail view (#FILE:OBJECT).
// Every text taken from the records goes into the page as text, never as
// markup.
(function () {
  'use strict';
  const table = document.getElementById('census');
  if (!table) return;
  const box = document.getElementById('box');
  const tools = document.getElementById('tools');
  // The rows come in groups of the same size, a tbody each (the last one
  // may be shorter); a sort deals them out again in the new order.
  const groups = Array.from(table.tBodies);
  const rows = groups.flatMap(g => Array.from(g.rows));
  const groupRows = groups[0].rows.length;
  const groupIndex = new Map(groups.map((g, i) => [g, i]));
  // The groups stand on shelves (a contained block each, about the square
  // root of the groups in number): when a group left out of layout is shown,
  // the browser walks every row laid out beside it, and the shelf keeps that
  // walk to its own groups instead of the whole table.
  const shelfGroups = Math.ceil(Math.sqrt(groups.length));
  const shelves = Array.from({length: Math.ceil(groups.length / shelfGroups)}, () => {
    const shelf = document.createElement('div');
    shelf.className = 'shelf';
    return shelf;
  });
  shelves.forEach((shelf, k) => shelf.append(...groups.slice(k * shelfGroups, (k + 1) * shelfGroups)));
  table.append(...shelves);
  const rowIndex = new Map(rows.map((row, i) => [row, i]));
  // The columns present in the table, by position; their cells are made
  // once, and hidden columns keep them.
  const heads = Array.from(table.tHead.rows[0].cells);
  const keys = heads.map(h => h.getAttribute('data-k'));
  const column = Object.fromEntries(keys.map((k, c) => [k, c]));
  const hiddenColumns = new Set();
  const {columns, rules: ruleMapText, kinds: kindList, fields: recordFields, records: data} =
    JSON.parse(document.getElementById('data').textContent);
  const definition = Object.fromEntries(columns.map(c => [c.key, c]));
  const dataIndex = Object.fromEntries(columns.filter(c => !c.shown).map((c, n) => [c.key, n]));
  const firstColumns = heads.length;
  const collator = new Intl.Collator(undefined, {numeric: true, sensitivity: 'base'});
  const reducedMotion = window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  table.classList.add('js');
  // The skip link goes to the table's tab stop, past the summary's buttons.
  document.getElementById('skip').addEventListener('click', event => {
    event.preventDefault();
    const to = tabRow || table.querySelector('tbody tr:not([hidden])') || heads[0];
    to.focus({preventScroll: true});
    to.scrollIntoView({block: 'nearest'});
  });

  const el = (tag, props, children) => {
    const node = document.createElement(tag);
    Object.assign(node, props || {});
    for (const child of children || []) node.append(child);
    return node;
  };
  const isNumeric = c => heads[c].classList.contains('n');
  const sortable = c => heads[c].hasAttribute('aria-sort');
  const cellText = (i, c) => rows[i].cells[c].textContent.trim();
  // A record's figure by column, made or not.
  const figure = (i, key) => (column[key] !== undefined ? cellText(i, column[key]) : data[i][4][dataIndex[key]]);

  // Each column's values in record order, read once: numbers (NaN where
  // there is none) or texts; and for texts their rank in collation order.
  const valueCache = [];
  function valuesOf(c) {
    if (valueCache[c]) return valueCache[c];
    const numeric = isNumeric(c);
    const values = rows.map(row => {
      const cell = row.cells[c];
      const v = cell.getAttribute('data-v') ?? cell.textContent.trim();
      return numeric ? parseFloat(v) : v;
    });
    // Text columns are ranked in collation order when first sorted on.
    let ranks = null;
    // Many rows share a text (the objects of one file): each text is
    // collated once.
    const rank = () => {
      if (ranks) return ranks;
      const texts = Array.from(new Set(values)).sort(collator.compare);
      const rankOf = new Map();
      texts.forEach((text, n) => {
        const same = n > 0 && collator.compare(texts[n - 1], text) === 0;
        rankOf.set(text, same ? rankOf.get(texts[n - 1]) : n);
      });
      ranks = Float64Array.from(values, v => (v === '' ? NaN : rankOf.get(v)));
      return ranks;
    };
    const numbers = numeric ? Float64Array.from(values) : null;
    valueCache[c] = {values, get keys() { return numbers || rank(); }};
    return valueCache[c];
  }

  // The view: sort keys (the first decides, the next break its ties),
  // filters by column key, the columns shown.
  let sortKeys = [];
  const filters = {};
  let shownRows = rows.map(() => true);

  // ---- sorting ----
  function applySort() {
    const lists = sortKeys.map(k => ({keys: valuesOf(k.c).keys, dir: k.dir}));
    const order = rows.map((_, i) => i);
    order.sort((a, b) => {
      for (const k of lists) {
        const x = k.keys[a], y = k.keys[b];
        const xNone = Number.isNaN(x), yNone = Number.isNaN(y);
        if (xNone || yNone) {
          if (xNone && yNone) continue;
          return xNone ? 1 : -1;  // no figure goes last either way
        }
        if (x !== y) return (x - y) * k.dir;
      }
      return a - b;
    });
    // Each group is dealt its rows when it comes near the view or is laid
    // out: taking laid-out rows out of the document is what costs, so a sort
    // moves the rows in view at once and the others over the next frames.
    // Until then a group left out of layout holds rows of the order before,
    // out of the accessibility tree as the group is.
    dealing = order;
    undealt = new Set(groups.keys());
    const first = order.find(i => shownRows[i]);
    if (first !== undefined) setTabRow(rows[first]);
    if (groups.length > 1) for (const group of groups) group.classList.remove('laid');
    // The groups in view, or the first ones before anything is in view.
    const soon = groupsInView.size ? Array.from(groupsInView, g => groupIndex.get(g)) : [0];
    for (const g of soon) {
      for (let near = Math.max(0, g - 1); near <= Math.min(groups.length - 1, g + 1); ++near) dealGroup(near);
    }
    layGroups();
    showView();
    heads.forEach((h, c) => {
      if (!sortable(c)) return;
      const at = sortKeys.findIndex(k => k.c === c);
      h.setAttribute('aria-sort', at === 0 ? (sortKeys[0].dir > 0 ? 'ascending' : 'descending') : 'none');
      if (at > 0) h.setAttribute('data-then', String(at + 1)); else h.removeAttribute('data-then');
    });
    sortSelect.value = sortKeys.length ? keys[sortKeys[0].c] : '';
  }

  // The order of the last sort, and the groups not yet dealt their rows of it.
  let dealing = null;
  let undealt = new Set();
  function dealGroup(g) {
    if (!undealt.delete(g)) return;
    const group = groups[g];
    const wanted = [];
    for (const i of dealing.slice(g * groupRows, (g + 1) * groupRows)) {
      wanted.push(rows[i]);
      if (detail && detail.index === i) wanted.push(detail.row);
    }
    const keep = new Set(wanted);
    const given = Array.from(group.children).filter(row => !keep.has(row));
    // A row fetched from another group leaves its place to one this group gives up.
    for (const row of wanted) if (row.parentNode !== group && given.length) row.replaceWith(given.pop());
    group.replaceChildren(...wanted);
    // Rows left over belong to groups not dealt yet (the others hold theirs).
    if (given.length) groups[undealt.values().next().value].append(...given);
  }
  const groupOf = i => (dealing ? dealing.indexOf(i) : i) / groupRows | 0;

  function sortBy(c) {
    if (sortKeys.length && sortKeys[0].c === c) {
      sortKeys[0].dir = -sortKeys[0].dir;
    } else {
      sortKeys = [{c, dir: 1}].concat(sortKeys.filter(k => k.c !== c)).slice(0, 3);
    }
    applySort();
    saveView();
  }

  table.tHead.rows[0].addEventListener('click', event => {
    const head = event.target.closest('th');
    if (head && sortable(head.cellIndex)) sortBy(head.cellIndex);
  });
  table.tHead.rows[0].addEventListener('keydown', event => {
    const head = event.target.closest('th');
    if (!head || !sortable(head.cellIndex) || (event.key !== 'Enter' && event.key !== ' ')) return;
    event.preventDefault();  // Space would scroll the page
    sortBy(head.cellIndex);
  });
  heads.forEach((h, c) => { if (sortable(c)) h.tabIndex = 0; });

  // ---- filters ----
  // A numeric filter holds conditions, all of which must hold: "100" (equal),
  // ">= 100", "< period" (against another column), "10-20" (a range).
  const condition = /(<=|>=|!=|≤|≥|<|>|=)?\s*([A-Za-z_]\w*|-?\d+(?:\.\d+)?)(?:\s*(?:\.\.|–|-)\s*(-?\d+(?:\.\d+)?))?/g;
  function numericTest(text) {
    const tests = [];
    for (const m of text.matchAll(condition)) {
      const op = m[1] || '=';
      const operand = m[2];
      const fromColumn = /^[A-Za-z_]/.test(operand) ? column[operand.toLowerCase()] : undefined;
      if (/^[A-Za-z_]/.test(operand) && (fromColumn === undefined || !isNumeric(fromColumn))) return null;
      const high = m[3] !== undefined ? parseFloat(m[3]) : null;
      const other = fromColumn !== undefined ? valuesOf(fromColumn).keys : null;
      const low = parseFloat(operand);
      tests.push((v, i) => {
        const w = other ? other[i] : low;
        if (Number.isNaN(v) || Number.isNaN(w)) return false;
        if (high !== null) return v >= w && v <= high;
        switch (op) {
          case '<': return v < w;
          case '>': return v > w;
          case '<=': case '≤': return v <= w;
          case '>=': case '≥': return v >= w;
          case '!=': return v !== w;
          default: return v === w;
        }
      });
    }
    return tests.length ? tests : null;
  }

  // Speeds as the field writes them, "c/2", "2c/5", "(2,1)c/6", each with a
  // direction if wanted ("c/4d", "c/4 diagonal", "c/2 o"): the speed
  // becomes the column's figure, cells per generation to 9 digits as the
  // page writes it, and the direction a condition of its own.
  const speedWord = /(?:\((\d+),(\d+)\)|(\d*))c(?:\/(\d+))?(?:\s*(diagonal|orthogonal|oblique|d|o)\b)?/gi;
  const directionWords = {d: 'diagonal', o: 'orthogonal'};
  // A numeric filter is one or more alternatives, "3,4" (commas outside
  // brackets), each a list of conditions; a period may be written "p3".
  function numericFilter(key, text) {
    const alternatives = [];
    for (let part of text.split(/,(?![^(]*\))/)) {
      let direction = null;
      if (key === 'speed') {
        part = part.replace(speedWord, (all, a, b, n, p, word) => {
          if (word) direction = directionWords[word.toLowerCase()] || word.toLowerCase();
          const cells = a !== undefined ? Math.max(Number(a), Number(b)) : n ? Number(n) : 1;
          return String(Number((cells / (p ? Number(p) : 1)).toPrecision(9)));
        });
        part = part.replace(/\b(diagonal|orthogonal|oblique)\b/gi, word => { direction = word.toLowerCase(); return ''; });
      }
      if (key === 'period') part = part.replace(/\bp(?=\d)/gi, '');
      const tests = part.trim() ? numericTest(part) : [];
      if (!tests || (!tests.length && !direction)) return null;
      alternatives.push({tests, direction});
    }
    return alternatives;
  }

  // An apgcode filter names whole codes, a "*" at the end for a prefix
  // ("xp2_7", "xp2_*", several apart by blanks or commas).
  function codeTest(values, text) {
    const exact = new Set(), prefixes = [];
    for (const word of text.toLowerCase().split(/[\s,]+/).filter(Boolean)) {
      if (word.endsWith('*')) prefixes.push(word.slice(0, -1)); else exact.add(word);
    }
    return i => exact.has(values[i]) || prefixes.some(p => values[i].startsWith(p));
  }

  function rowTest(key, text) {
    const c = column[key];
    if (c === undefined || text === '') return null;
    const values = valuesOf(c).values;
    const lower = () => valueCache[c].lower || (valueCache[c].lower = values.map(v => v.toLowerCase()));
    if (isNumeric(c)) {
      const alternatives = numericFilter(key, text);
      if (!alternatives) return () => false;
      const numbers = valuesOf(c).keys;
      return i => alternatives.some(a => a.tests.every(t => t(numbers[i], i)) &&
        (!a.direction || figure(i, 'direction') === a.direction));
    }
    if (choices[key]) return i => values[i] === text;
    if (key === 'apgcode') return codeTest(lower(), text);
    // A text in double quotes is the whole value.
    const whole = /^"(.*)"$/.exec(text);
    if (whole) return i => lower()[i] === whole[1].toLowerCase();
    const words = text.toLowerCase().split(/\s+/).filter(Boolean);
    return i => words.every(w => lower()[i].includes(w));
  }

  function applyFilters() {
    const tests = Object.keys(filters).map(k => rowTest(k, filters[k])).filter(Boolean);
    let count = 0;
    rows.forEach((row, i) => {
      const match = tests.every(t => t(i));
      if (match !== shownRows[i]) row.hidden = !match;
      shownRows[i] = match;
      if (match) ++count;
    });
    showView();
    if (detail && !shownRows[detail.index]) closeDetail();
    if (!tabRow || tabRow.hidden) setTabRow(table.querySelector('tbody tr:not(.detail):not([hidden])'));
    const showing = document.getElementById('showing');
    showing.hidden = count === rows.length;
    showing.textContent = 'Showing ' + count + ' of ' + rows.length + ' records.';
    writeSummary();
    for (const [key, input] of Object.entries(filterInputs)) {
      if (document.activeElement !== input) input.value = filters[key] || '';
    }
  }

  function setFilter(key, text) {
    if (text && column[key] === undefined) { showColumn(key, true); layColumns(); }
    if (text) filters[key] = text; else delete filters[key];
    applyFilters();
    saveView();
  }

  // The filter row under the headers: a list of the values for kind,
  // status and known, a text field elsewhere.
  // A choice's words, where the value alone would say less.
  const choices = {kind: {}, status: {}, known: {known: 'known', new: 'new only'}};
  const filterInputs = {};
  const filterRow = el('tr', {className: 'filters'});
  function filterCell(c) {
    const h = heads[c];
    const key = keys[c];
    const cell = el('td');
    if (sortable(c)) {
      let input;
      if (choices[key]) {
        const seen = Array.from(new Set(valuesOf(c).values.filter(Boolean))).sort(collator.compare);
        input = el('select', {}, [el('option', {value: '', textContent: 'any'})]
          .concat(seen.map(v => el('option', {value: v, textContent: choices[key][v] || v}))));
        input.addEventListener('change', () => setFilter(key, input.value));
      } else {
        input = el('input', {type: 'search', placeholder: isNumeric(c) ? '≥ 100' : key === 'file' ? 'file or name' : 'text'});
        let timer = 0;
        input.addEventListener('input', () => {
          clearTimeout(timer);
          timer = setTimeout(() => setFilter(key, input.value.trim()), rows.length > 3000 ? 200 : 0);
        });
      }
      input.setAttribute('aria-label', 'filter ' + h.textContent);
      filterInputs[key] = input;
      cell.append(input);
    }
    return cell;
  }
  heads.forEach((h, c) => filterRow.append(filterCell(c)));
  table.tHead.append(filterRow);

  // A column not shown at first: its header, its filter and a cell in every
  // row, from the page's data, as text.
  function addColumn(key) {
    if (column[key] !== undefined || dataIndex[key] === undefined) return;
    const def = definition[key];
    const h = el('th', {title: def.title, textContent: def.header, tabIndex: 0});
    h.dataset.k = key;
    if (def.numeric) h.className = 'n';
    h.setAttribute('aria-sort', 'none');
    table.tHead.rows[0].append(h);
    heads.push(h);
    keys.push(key);
    column[key] = heads.length - 1;
    const n = dataIndex[key];
    rows.forEach((row, i) => row.append(el('td', {textContent: data[i][4][n]})));
    filterRow.append(filterCell(heads.length - 1));
    sortSelect.append(el('option', {value: key, textContent: def.header}));
  }

  // ---- summary and chart of the rows shown ----
  // The kinds as the closing line counts them, then what has none.
  const kindWords = kindList.concat([['', 'unidentified', 'unidentified'], ['error', 'error', 'errors']]);
  const cycleKinds = new Set(['still life', 'oscillator', 'spaceship']);
  const plural = (n, one, many) => n + ' ' + (n === 1 ? one : many);
  function cyclePeriod(i) {
    const kind = valuesOf(column.kind).values[i];
    const period = valuesOf(column.period).keys[i];
    if (Number.isNaN(period)) return NaN;
    if (cycleKinds.has(kind) || (kind === '' && rows[i].classList.contains('ok'))) return period;
    return NaN;
  }
  function filterButton(key, value) {
    const button = el('button', {type: 'button', className: 'to', textContent: value});
    button.dataset[key] = value;
    return button;
  }
  // Each record's object, "RULE CODE": the same rule and apgcode make the
  // same object. An ov_ code names a class of objects, the same as no other
  // (''); a record without a code has none (null).
  let identityCache = null;
  function identityKeys() {
    if (identityCache) return identityCache;
    const codeValues = valuesOf(column.apgcode).values;
    identityCache = codeValues.map((code, i) => {
      if (!code) return null;
      return code.startsWith('ov_') ? '' : figure(i, 'rule') + ' ' + code;
    });
    return identityCache;
  }
  function sharedButton(key, withRule) {
    const rule = key.slice(0, key.indexOf(' ')), code = key.slice(key.indexOf(' ') + 1);
    const button = filterButton('apgcode', code);
    if (withRule) {
      button.dataset.rule = rule;
      button.textContent = code + ' under ' + rule;
    }
    button.title = 'records of ' + button.textContent;
    return button;
  }
  function writeSummary() {
    const kinds = new Map(), periods = new Map(), codes = new Map();
    let total = 0, oversized = 0;
    const keys = identityKeys();
    rows.forEach((_, i) => {
      if (!shownRows[i]) return;
      ++total;
      const kind = valuesOf(column.kind).values[i];
      kinds.set(kind, (kinds.get(kind) || 0) + 1);
      const p = cyclePeriod(i);
      if (!Number.isNaN(p)) periods.set(p, (periods.get(p) || 0) + 1);
      if (keys[i]) codes.set(keys[i], (codes.get(keys[i]) || 0) + 1);
      else if (keys[i] === '') ++oversized;
    });
    const parts = kindWords.filter(k => kinds.has(k[0])).map(k => plural(kinds.get(k[0]), k[1], k[2]));
    let line = total === 0 ? 'No records.' : plural(total, 'record', 'records') + ': ' + parts.join(', ');
    const distinct = codes.size + oversized;
    if (distinct) line += '; ' + plural(distinct, 'distinct apgcode', 'distinct apgcodes');
    document.getElementById('kinds').textContent = total === 0 ? line : line + '.';

    const periodLine = document.getElementById('periods');
    periodLine.replaceChildren();
    const sorted = Array.from(periods.keys()).sort((a, b) => b - a);
    if (sorted.length === 1) {
      periodLine.append('Period ' + sorted[0] + '.');
    } else if (sorted.length > 1) {
      periodLine.append('Periods ' + sorted[sorted.length - 1] + ' to ' + sorted[0] + '; the longest:');
      sorted.slice(0, 5).forEach((p, n) => {
        const button = filterButton('period', String(p));
        button.title = 'records of period ' + p;
        button.setAttribute('aria-label', button.title);
        periodLine.append(n === 0 ? ' ' : ', ', button, ' (' + periods.get(p) + ')');
      });
      periodLine.append('.');
    }
    const shareLine = document.getElementById('shares');
    shareLine.replaceChildren();
    if (distinct) {
      const shared = Array.from(codes).filter(e => e[1] > 1)
        .sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
      if (!shared.length) {
        shareLine.append('No two records share an apgcode.');
      } else {
        shareLine.append('Shared apgcodes, most records first:');
        const rules = new Set(Array.from(codes.keys(), key => key.slice(0, key.indexOf(' '))));
        shared.slice(0, 10).forEach((e, n) => {
          shareLine.append(n === 0 ? ' ' : ', ', sharedButton(e[0], rules.size > 1), ' (' + e[1] + ')');
        });
        if (shared.length > 10) shareLine.append(' and ' + plural(shared.length - 10, 'other', 'others'));
        shareLine.append('.');
      }
    }
    for (const bar of bars) {
      let count = 0;
      for (const [p, n] of periods) if (p >= bar.low && p <= bar.high) count += n;
      bar.count.textContent = String(count);
      bar.button.style.setProperty('--f', (Math.log10(count + 1) / chartTop).toFixed(3));
      bar.button.classList.toggle('on', filters.period === bar.filter);
      bar.button.setAttribute('aria-label', 'period ' + bar.label + ': ' + plural(count, 'record', 'records'));
    }
  }
  const bars = Array.from(document.querySelectorAll('#chart .bars button')).map(button => {
    const low = Number(button.dataset.lo), high = Number(button.dataset.hi);
    return {button, low, high, count: button.querySelector('.c'),
      label: low === high ? String(low) : low + '–' + high, filter: low === high ? String(low) : low + '-' + high};
  });
  const chartTop = Math.log10(Math.max(1, ...bars.map(b => Number(b.count.textContent))) + 1);
  document.getElementById('chart')?.addEventListener('click', event => {
    const button = event.target.closest('button');
    const bar = bars.find(b => b.button === button);
    if (bar) setFilter('period', filters.period === bar.filter ? '' : bar.filter);
  });
  document.getElementById('summary').addEventListener('click', event => {
    const button = event.target.closest('button.to');
    if (!button) return;
    if (button.dataset.period) setFilter('period', button.dataset.period);
    if (button.dataset.rule) setFilter('rule', '"' + button.dataset.rule + '"');
    if (button.dataset.apgcode) setFilter('apgcode', button.dataset.apgcode);
  });

  // ---- downloads of the rows shown, or of the rows chosen ----
  // Each is what the census writes for those records, byte for byte: their
  // JSON lines as it wrote them, CSV rows made from the same values, and a
  // stamp collection laid out as --format rle lays one out.
  let jsonLines = null;
  const linesOf = () => jsonLines || (jsonLines = JSON.parse(document.getElementById('lines').textContent));
  // The text of each value of a JSON line, by field, as it stands there.
  function rawValues(line) {
    const values = new Map();
    const stringEnd = k => { for (++k; line[k] !== '"'; ++k) if (line[k] === '\\') ++k; return k + 1; };
    for (let at = 1; at < line.length && line[at] !== '}';) {
      const keyEnd = stringEnd(at);
      const start = keyEnd + 1;
      let end = start, depth = 0;
      for (;;) {
        const c = line[end];
        if (c === '"') { end = stringEnd(end); continue; }
        if (c === '[' || c === '{') ++depth;
        else if (c === ']' || c === '}') { if (depth === 0) break; --depth; } else if (c === ',' && !depth) break;
        ++end;
      }
      values.set(JSON.parse(line.slice(at, keyEnd)), line.slice(start, end));
      at = line[end] === ',' ? end + 1 : end;
    }
    return values;
  }
  // As the census writes a text cell: quoted when it holds a comma, a quote
  // or a line end, and after an apostrophe when a spreadsheet would take it
  // for a formula.
  const csvQuoted = text => {
    const formula = /^[=+\-@\t\r]/.test(text);
    if (!formula && !/[,"\r\n]/.test(text)) return text;
    return '"' + (formula ? "'" : '') + text.replace(/"/g, '""') + '"';
  };
  function csvField(raw) {
    if (raw === undefined || raw === 'null') return '';
    if (raw[0] === '"') return csvQuoted(JSON.parse(raw));
    // Cell periods as pairs, any other list (the ships emitted) as its JSON.
    if (raw[0] === '[') {
      const list = JSON.parse(raw);
      if (!list.length || !('period' in list[0])) return csvQuoted(raw);
      return list.map(e => e.period + ':' + e.count).join(' ');
    }
    return raw;
  }
  function csvText(order) {
    const lines = linesOf();
    let text = recordFields.join(',') + '\n';
    for (const i of order) {
      const values = rawValues(lines[i]);
      text += recordFields.map(f => csvField(values.get(f))).join(',') + '\n';
    }
    return text;
  }
  const jsonText = order => order.map(i => linesOf()[i] + '\n').join('');

  // A stamp collection: each object's cells in rows left to right, as far
  // apart as the census leaves them, one "#C" line each.
  const kStampGap = 10, kRowWidth = 2000, kCommentWidth = 70;
  const encoder = new TextEncoder();
  const byteLength = text => encoder.encode(text).length;
  // How many code units of text fit in `limit` bytes, whole characters.
  function cutLength(text, limit) {
    let units = 0, used = 0;
    for (const c of text) {
      used += byteLength(c);
      if (used > limit) break;
      units += c.length;
    }
    return units;
  }
  function commentLines(parts) {
    const width = kCommentWidth - 3;
    const lines = [''];
    for (let part of parts) {
      const last = lines.length - 1;
      if (lines[last] && byteLength(lines[last]) + 1 + byteLength(part) <= width) {
        lines[last] += ' ' + part;
        continue;
      }
      if (lines[last]) lines.push('');
      while (byteLength(part) > width) {
        const length = cutLength(part, width);
        lines[lines.length - 1] = part.slice(0, length);
        lines.push('');
        part = part.slice(length);
      }
      lines[lines.length - 1] = part;
    }
    return lines.map(line => '#C ' + line + '\n').join('');
  }
  function patternText(cells, width, height, rule) {
    let text = 'x = ' + width + ', y = ' + height + ', rule = ' + rule + '\n', line = 0;
    const add = (count, tag) => {
      const token = (count > 1 ? String(count) : '') + tag;
      if (line + token.length > kCommentWidth) { text += '\n'; line = 0; }
      text += token;
      line += token.length;
    };
    let row = 0, column = 0;
    for (let k = 0; k < cells.length;) {
      const [x, y] = cells[k];
      if (y > row) { add(y - row, '$'); row = y; column = 0; }
      if (x > column) add(x - column, 'b');
      let run = 1;
      while (k + run < cells.length && cells[k + run][1] === y && cells[k + run][0] === x + run) ++run;
      add(run, 'o');
      column = x + run;
      k += run;
    }
    add(1, '!');
    return text + '\n';
  }
  function rleCollection(order) {
    const rules = new Set(), stamps = [];
    for (const i of order) {
      if (!data[i][5]) continue;
      const [marginX, marginY, ...notes] = data[i][5];
      const list = parseRle(data[i][0]).cells;
      let minX = Infinity, maxX = -Infinity, maxY = -Infinity;
      const minY = list[1];
      for (let k = 0; k < list.length; k += 2) {
        minX = Math.min(minX, list[k]); maxX = Math.max(maxX, list[k]); maxY = Math.max(maxY, list[k + 1]);
      }
      const cells = [];
      for (let k = 0; k < list.length; k += 2) cells.push([list[k] - minX, list[k + 1] - minY]);
      rules.add(figure(i, 'rule'));
      stamps.push({cells, width: maxX - minX + 1, height: maxY - minY + 1, marginX, marginY, notes});
    }
    if (rules.size > 1) return {message: "can't write records of several rules as one RLE: " + Array.from(rules).sort().join(', ')};
    let cursor = 0, rowTop = 0, rowHeight = 0, width = 0, height = 0, text = '';
    const cells = [];
    for (const stamp of stamps) {
      const wide = stamp.width + 2 * stamp.marginX, high = stamp.height + 2 * stamp.marginY;
      if (cursor > 0 && cursor + wide > kRowWidth) {
        rowTop += rowHeight + kStampGap;
        cursor = 0;
        rowHeight = 0;
      }
      const left = cursor + stamp.marginX, top = rowTop + stamp.marginY;
      cursor += wide + kStampGap;
      rowHeight = Math.max(rowHeight, high);
      text += commentLines(['at (' + left + ', ' + top + '):'].concat(stamp.notes));
      for (const [x, y] of stamp.cells) cells.push([x + left, y + top]);
      width = Math.max(width, left + stamp.width);
      height = Math.max(height, top + stamp.height);
    }
    cells.sort((a, b) => a[1] - b[1] || a[0] - b[0]);
    return {text: text + patternText(cells, width, height, rules.size ? rules.values().next().value : 'B3/S23')};
  }

  // The rows to download: those chosen, else those shown, in table order.
  const chosen = new Set();
  const rowsToSave = () => (dealing || rows.map((_, i) => i)).filter(i => (chosen.size ? chosen.has(i) : shownRows[i]));
  function save(name, type, text) {
    const url = URL.createObjectURL(new Blob([text], {type}));
    const link = el('a', {href: url, download: name});
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }
  const downloadWhat = el('span', {textContent: 'Download the rows shown:'});
  const downloadSaid = el('span', {role: 'status'});
  const downloadButton = (label, name, type, make) => {
    const button = el('button', {type: 'button', textContent: label});
    button.addEventListener('click', () => {
      const made = make(rowsToSave());
      downloadSaid.textContent = made.message || '';
      if (made.text !== undefined) save(name, type, made.text);
    });
    return button;
  };
  const unchoose = el('button', {type: 'button', textContent: 'Clear the choice', hidden: true});
  unchoose.addEventListener('click', () => { for (const i of Array.from(chosen)) choose(i, false); });
  function choose(i, on) {
    if (on) chosen.add(i); else chosen.delete(i);
    rows[i].classList.toggle('chosen', on);
    rows[i].setAttribute('aria-selected', String(on));
    if (detail && detail.index === i) detail.chosen.checked = on;
    downloadWhat.textContent = chosen.size ? 'Download the ' + plural(chosen.size, 'row', 'rows') + ' chosen:'
      : 'Download the rows shown:';
    unchoose.hidden = !chosen.size;
  }
  const downloads = el('div', {className: 'downloads'}, [downloadWhat, ' ',
    downloadButton('CSV', 'census.csv', 'text/csv', order => ({text: csvText(order)})), ' ',
    downloadButton('JSON Lines', 'census.jsonl', 'application/jsonl', order => ({text: jsonText(order)})), ' ',
    downloadButton('RLE', 'census.rle', 'text/plain', rleCollection), ' ', unchoose, downloadSaid]);

  const printButton = el('button', {type: 'button', textContent: 'Print'});
  printButton.addEventListener('click', () => picturesForPrint().then(() => window.print()));

  // ---- tools: columns, sort for narrow screens, clearing, animations ----
  const chooser = el('div');
  const checks = {};
  for (const def of columns) {
    if (def.key === 'file') continue;  // the file stays
    const check = el('input', {type: 'checkbox', checked: def.shown});
    check.addEventListener('change', () => {
      showColumn(def.key, check.checked);
      layColumns();
      saveView();
    });
    checks[def.key] = check;
    chooser.append(el('label', {}, [check, ' ' + def.header]));
  }
  function showColumn(key, show) {
    if (show) addColumn(key);
    if (show) hiddenColumns.delete(key); else if (key !== 'file') hiddenColumns.add(key);
    if (checks[key]) checks[key].checked = show;
  }
  const sortSelect = el('select', {}, [el('option', {value: '', textContent: 'record order'})]
    .concat(heads.filter((h, c) => sortable(c)).map(h => el('option', {value: h.dataset.k, textContent: h.textContent}))));
  sortSelect.setAttribute('aria-label', 'sort by');
  sortSelect.addEventListener('change', () => {
    if (sortSelect.value) sortBy(column[sortSelect.value]); else { sortKeys = []; applySort(); saveView(); }
  });
  const clear = el('button', {type: 'button', textContent: 'Clear filters'});
  clear.addEventListener('click', () => {
    for (const key of Object.keys(filters)) delete filters[key];
    applyFilters();
    saveView();
  });
  let paused = reducedMotion;
  const pause = el('button', {type: 'button'});
  const labelPause = () => { pause.textContent = paused ? 'Play animations' : 'Pause animations'; };
  labelPause();
  pause.setAttribute('aria-pressed', String(paused));
  pause.addEventListener('click', () => {
    paused = !paused;
    labelPause();
    pause.setAttribute('aria-pressed', String(paused));
    for (const player of players) player.last = performance.now();
  });
  tools.append(el('details', {}, [el('summary', {textContent: 'Columns'}), chooser]),
    el('label', {}, ['Sort by ', sortSelect]), clear, pause, printButton, downloads);
  tools.hidden = false;
  // The grid of every row (the widths of the columns shown), the columns
  // hidden, and for the columns added their alignment and card labels.
  const columnStyle = el('style');
  document.head.append(columnStyle);
  function layColumns() {
    let rules = '', labels = '';
    const shown = [];
    keys.forEach((key, c) => {
      const child = ':nth-child(' + (c + 1) + ')';
      if (hiddenColumns.has(key)) {
        rules += '#census tr>' + child + '{display:none}';
        return;
      }
      shown.push(definition[key]);
      if (c < firstColumns) return;
      if (definition[key].numeric) rules += '#census td' + child + '{text-align:right;white-space:nowrap}';
      labels += '#census td' + child + '::before{content:' + JSON.stringify(definition[key].header) + '}';
    });
    table.style.setProperty('--cols', shown.map(d => d.width).join(' '));
    table.style.setProperty('--print-cols', shown.map(d => d.print).join(' '));
    columnStyle.textContent = rules + '@media (max-width:40em){' + labels + '}';
  }
  const shownKeys = () => keys.filter(k => !hiddenColumns.has(k));

  // ---- the view in the address ----
  function saveView() {
    const params = new URLSearchParams();
    if (sortKeys.length) params.set('sort', sortKeys.map(k => (k.dir < 0 ? '-' : '') + keys[k.c]).join(','));
    const shown = shownKeys();
    if (shown.join() !== keys.slice(0, firstColumns).join()) params.set('cols', shown.join(','));
    for (const [key, text] of Object.entries(filters)) params.set(key, text);
    const text = params.toString();
    history.replaceState(null, '', text ? '#?' + text : location.pathname + location.search);
  }
  function loadView(text) {
    const params = new URLSearchParams(text);
    if (params.has('cols')) {
      const shown = new Set(params.get('cols').split(','));
      for (const def of columns) showColumn(def.key, def.key === 'file' || shown.has(def.key));
    }
    // A column sorted or filtered on is made, even where it is not shown.
    const wanted = key => {
      if (column[key] === undefined && dataIndex[key] !== undefined) {
        addColumn(key);
        showColumn(key, false);
      }
      return column[key] !== undefined;
    };
    sortKeys = [];
    for (const part of (params.get('sort') || '').split(',')) {
      const key = part.replace(/^-/, '');
      if (wanted(key) && sortable(column[key])) sortKeys.push({c: column[key], dir: part[0] === '-' ? -1 : 1});
    }
    for (const key of Object.keys(filters)) delete filters[key];
    for (const [key, value] of params) if (key !== 'sort' && key !== 'cols' && wanted(key)) filters[key] = value;
    layColumns();
    applySort();
    applyFilters();
  }

  // ---- the object's cells ----
  // A rule that is not B/S (isotropic, MAP) comes as a MAP string, decoded
  // once: the next state of each of the 512 neighbourhoods, the cell and its
  // neighbours as bits NW N NE W C E SW S SE, NW the highest.
  const ruleMaps = new Map();
  function ruleMapOf(text) {
    if (!ruleMaps.has(text)) {
      const digits = atob(text.slice(3, 89) + '==');
      const next = new Uint8Array(512);
      for (let k = 0; k < 512; ++k) next[k] = (digits.charCodeAt(k >> 3) >> (7 - (k & 7))) & 1;
      ruleMaps.set(text, next);
    }
    return ruleMaps.get(text);
  }
  function parseRle(text) {
    const lines = text.split('\n');
    let w = 0, h = 0, rule = 'B3/S23';
    let at = 0;
    for (; at < lines.length; ++at) {
      const line = lines[at];
      if (line.startsWith('#')) continue;
      const header = /x\s*=\s*(\d+)\s*,\s*y\s*=\s*(\d+)(?:\s*,\s*rule\s*=\s*(\S+))?/i.exec(line);
      if (header) {
        w = Number(header[1]);
        h = Number(header[2]);
        rule = header[3] || rule;
        ++at;
      }
      break;
    }
    const cells = [];
    let x = 0, y = 0;
    const runs = /(\d*)([bo$!])/g;
    const rest = lines.slice(at).join('');
    for (const m of rest.matchAll(runs)) {
      const n = m[1] ? Number(m[1]) : 1;
      if (m[2] === 'b') x += n;
      else if (m[2] === 'o') { for (let k = 0; k < n; ++k) cells.push(x + k, y); x += n; }
      else if (m[2] === '$') { y += n; x = 0; }
      else break;
    }
    const born = new Uint8Array(9), stays = new Uint8Array(9);
    const map = ruleMapText[rule] ? ruleMapOf(ruleMapText[rule]) : null;
    const digits = /^B?(\d*)\/S?(\d*)$/i.exec(rule) || ['', '3', '23'];
    if (!map) {
      Array.from(digits[1], Number).forEach(n => { born[n] = 1; });
      Array.from(digits[2], Number).forEach(n => { stays[n] = 1; });
    }
    return {w, h, cells, born, stays, map};
  }

  // One generation on a field of w x h whose outer ring stays dead: the map's
  // region, whose frame no live cell of the cycle reaches.
  function stepField(from, to, w, h, rule) {
    const {born, stays, map} = rule;
    for (let y = 1; y < h - 1; ++y) {
      let i = y * w + 1;
      if (map) {
        for (let x = 1; x < w - 1; ++x, ++i) {
          to[i] = map[from[i - w - 1] << 8 | from[i - w] << 7 | from[i - w + 1] << 6 | from[i - 1] << 5 |
            from[i] << 4 | from[i + 1] << 3 | from[i + w - 1] << 2 | from[i + w] << 1 | from[i + w + 1]];
        }
        continue;
      }
      for (let x = 1; x < w - 1; ++x, ++i) {
        const n = from[i - w - 1] + from[i - w] + from[i - w + 1] + from[i - 1] + from[i + 1] +
          from[i + w - 1] + from[i + w] + from[i + w + 1];
        to[i] = from[i] ? stays[n] : born[n];
      }
    }
  }

  // One generation on the unbounded plane, for a spaceship: cells as keys.
  const kOffset = 1 << 15;
  // The bit of each neighbour (dy, dx from -1) in a neighbourhood's index.
  const kNeighbourBits = [[256, 128, 64], [32, 16, 8], [4, 2, 1]];
  function stepPlane(cells, rule) {
    const {born, stays, map} = rule;
    const counts = new Map();
    for (const key of cells) {
      const x = key % 65536, y = (key - x) / 65536;
      for (let dy = -1; dy <= 1; ++dy) {
        for (let dx = -1; dx <= 1; ++dx) {
          // Seen from the neighbour, this cell stands at (-dx, -dy).
          const k = (y + dy) * 65536 + x + dx;
          if (map) counts.set(k, (counts.get(k) || 0) | kNeighbourBits[1 - dy][1 - dx]);
          else if (dx || dy) counts.set(k, (counts.get(k) || 0) + 1);
        }
      }
    }
    const next = new Set();
    if (map) {
      for (const [key, bits] of counts) if (map[bits]) next.add(key);
      return next;
    }
    for (const [key, n] of counts) if (cells.has(key) ? stays[n] : born[n]) next.add(key);
    if (stays[0]) for (const key of cells) if (!counts.has(key)) next.add(key);
    return next;
  }

  // The map's pixels, one per cell, decoded once per record while needed.
  const maps = new Map();
  function mapOf(i) {
    if (maps.has(i)) return maps.get(i);
    const image = new Image();
    image.src = data[i][1];
    const promise = image.decode().then(() => {
      const canvas = el('canvas', {width: image.width, height: image.height});
      const context = canvas.getContext('2d', {willReadFrequently: true});
      context.drawImage(image, 0, 0);
      return {image, w: image.width, h: image.height, pixels: context.getImageData(0, 0, image.width, image.height).data};
    });
    maps.set(i, promise);
    return promise;
  }

  const insetOf = s => (s === 5 ? 2 : s === 8 ? 3 : Math.floor(s / 3));
  const scaleFor = (w, h, pixels) => Math.max(1, Math.floor(pixels / Math.max(w, h)));

  // The period map, as cyclomat draws it: each cell its period's colour, the
  // cells of generation 0 marked once a cell is large enough.
  async function drawMap(i, canvas, pixels) {
    const map = await mapOf(i);
    const s = scaleFor(map.w, map.h, pixels);
    canvas.width = map.w * s;
    canvas.height = map.h * s;
    const context = canvas.getContext('2d');
    context.imageSmoothingEnabled = false;
    context.drawImage(map.image, 0, 0, canvas.width, canvas.height);
    const inset = insetOf(s);
    if (inset > 0) {
      const rle = parseRle(data[i][0]);
      context.fillStyle = '#000';
      for (let k = 0; k < rle.cells.length; k += 2) {
        const x = rle.cells[k] - data[i][2], y = rle.cells[k + 1] - data[i][3];
        context.fillRect(x * s + inset, y * s + inset, s - 2 * inset, s - 2 * inset);
      }
    }
    canvas.dataset.drawn = '1';
  }

  // A player steps the object's own cells: an oscillator on its map's
  // region, each live cell in its map colour; a spaceship on the plane,
  // in the frame of its whole period, moving; a gun, puffer or rake on the
  // plane for two of its periods from its transient, generations T to
  // T + 2P, in the frame of all they cover, as what it emits and leaves
  // grows. Dead cells are black.
  const players = new Set();
  const kFullPeriod = [255, 255, 255];
  const growingKinds = new Set(['gun', 'puffer', 'rake']);
  // The period played is the record's, unless the caller names another
  // (`options.period`); `options.view` gives the player a view of its own to
  // zoom and pan (the detail's), else it fills its canvas at `pixels`.
  // `player.period` is the number of frames it cycles through, the first
  // of them generation `player.first`.
  async function makePlayer(i, canvas, pixels, options = {}) {
    const rle = parseRle(data[i][0]);
    const row = rows[i];
    const cycle = options.period || Math.max(1, valuesOf(column.period).keys[i] || 1);
    const grows = growingKinds.has(figure(i, 'kind'));
    const period = grows ? 2 * cycle + 1 : cycle;
    const first = grows ? Number(figure(i, 'transient')) || 0 : 0;
    const player = {canvas, generation: 0, period, first, grows, last: performance.now(),
      delay: Math.min(250, Math.max(40, 6000 / period)), stopped: false};
    if (data[i][1]) {
      const map = await mapOf(i);
      const w = map.w, h = map.h;
      let field = new Uint8Array(w * h), spare = new Uint8Array(w * h);
      for (let k = 0; k < rle.cells.length; k += 2) {
        const x = rle.cells[k] - data[i][2], y = rle.cells[k + 1] - data[i][3];
        if (x >= 0 && y >= 0 && x < w && y < h) field[y * w + x] = 1;
      }
      player.w = w;
      player.h = h;
      player.frame = () => field;
      player.colour = k => [map.pixels[4 * k], map.pixels[4 * k + 1], map.pixels[4 * k + 2]];
      // Stepped exactly, the cycle comes back to generation 0 by itself.
      player.advance = () => {
        player.generation = (player.generation + 1) % period;
        stepField(field, spare, w, h, rle);
        [field, spare] = [spare, field];
      };
      // Going back steps on from generation 0, or from the last of the
      // generations kept on the way (every 16th, while they fit in 32 MB).
      const kept = new Map([[0, field.slice()]]);
      const keepEvery = w * h * period / 16 <= 32e6 ? 16 : Infinity;
      player.seek = g => {
        g = ((g % period) + period) % period;
        if (g < player.generation) {
          let from = 0;
          for (const k of kept.keys()) if (k <= g && k > from) from = k;
          field.set(kept.get(from));
          player.generation = from;
        }
        while (player.generation < g) {
          player.advance();
          if (player.generation % keepEvery === 0 && !kept.has(player.generation)) kept.set(player.generation, field.slice());
        }
      };
    } else {
      // Every generation played first, for the frame that holds them; a
      // player that would step more than 4 million cells is not made.
      let cells = new Set();
      for (let k = 0; k < rle.cells.length; k += 2) cells.add((rle.cells[k + 1] + kOffset) * 65536 + rle.cells[k] + kOffset);
      let work = 0;
      for (let g = 0; g < first; ++g) {
        if ((work += cells.size) > 4e6) return null;
        cells = stepPlane(cells, rle);
      }
      const generations = [];
      let left = Infinity, top = Infinity, right = -Infinity, bottom = -Infinity;
      for (let g = 0; g < period; ++g) {
        if ((work += cells.size) > 4e6) return null;
        const list = Array.from(cells);
        generations.push(list);
        for (const key of list) {
          const x = key % 65536, y = (key - x) / 65536;
          left = Math.min(left, x); right = Math.max(right, x); top = Math.min(top, y); bottom = Math.max(bottom, y);
        }
        cells = stepPlane(cells, rle);
      }
      if (!Number.isFinite(left)) return null;
      const w = right - left + 3, h = bottom - top + 3;
      const field = new Uint8Array(w * h);
      player.w = w;
      player.h = h;
      player.frame = () => {
        field.fill(0);
        for (const key of generations[player.generation]) {
          const x = key % 65536, y = (key - x) / 65536;
          field[(y - top + 1) * w + x - left + 1] = 1;
        }
        return field;
      };
      player.colour = () => kFullPeriod;
      player.advance = () => { player.generation = (player.generation + 1) % period; };
      player.seek = g => { player.generation = ((g % period) + period) % period; };
    }
    player.image = new ImageData(player.w, player.h);
    player.buffer = el('canvas', {width: player.w, height: player.h});
    if (options.view) {
      player.view = makeView(player, canvas);
    } else {
      const s = scaleFor(player.w, player.h, pixels);
      canvas.width = player.w * s;
      canvas.height = player.h * s;
      canvas.dataset.scale = String(s);
    }
    drawFrame(player);
    row.dataset.playing = '1';
    players.add(player);
    tick();
    return player;
  }

  // The detail's view of a player: a window onto its field, zoomed (fit,
  // 1:1, in and out, by buttons, keys and the wheel) and panned (dragged or
  // by the arrow keys), with the cells' grid once a cell is 8 pixels wide.
  // The canvas says where the field stands on it: data-scale (pixels a
  // cell), data-x and data-y (the pixel of cell 0, 0), data-cells (the
  // field's width and height).
  const kGridFrom = 8, kFitMost = 24;
  function makeView(player, canvas) {
    const ratio = window.devicePixelRatio || 1;
    const wide = Math.max(160, Math.min(512, (box.clientWidth || 512) - 40));
    // A small object is shown large, not as large as the room.
    const fitScale = () => {
      const s = Math.min(canvas.width / player.w, canvas.height / player.h, kFitMost * ratio);
      return s >= 1 ? Math.floor(s) : s;
    };
    // The canvas is as wide as the room, as high as the field at that
    // width, within 128 to 512 pixels.
    const first = Math.min(wide / player.w, 512 / player.h, kFitMost);
    canvas.style.width = wide + 'px';
    canvas.style.height = Math.round(Math.max(128, Math.min(512, player.h * (first >= 1 ? Math.floor(first) : first)))) + 'px';
    canvas.width = Math.round(wide * ratio);
    canvas.height = Math.round(parseFloat(canvas.style.height) * ratio);
    canvas.tabIndex = 0;
    const view = {scale: 1, x: 0, y: 0};
    view.fit = () => {
      view.scale = fitScale();
      view.x = Math.round((canvas.width - player.w * view.scale) / 2);
      view.y = Math.round((canvas.height - player.h * view.scale) / 2);
      view.draw();
    };
    // Zoom by `factor` about the canvas pixel (px, py), the middle by default.
    view.zoom = (factor, px = canvas.width / 2, py = canvas.height / 2) => {
      const scale = Math.min(64 * ratio, Math.max(1 / 16, view.scale * factor));
      view.x = Math.round(px - (px - view.x) * scale / view.scale);
      view.y = Math.round(py - (py - view.y) * scale / view.scale);
      view.scale = scale;
      view.draw();
    };
    view.pan = (dx, dy) => { view.x += Math.round(dx); view.y += Math.round(dy); view.draw(); };
    view.draw = () => {
      const context = canvas.getContext('2d');
      context.fillStyle = '#000';
      context.fillRect(0, 0, canvas.width, canvas.height);
      context.imageSmoothingEnabled = false;
      const s = view.scale;
      context.drawImage(player.buffer, view.x, view.y, player.w * s, player.h * s);
      if (s >= kGridFrom) {
        context.strokeStyle = 'rgba(128,128,128,0.45)';
        context.lineWidth = 1;
        context.beginPath();
        const fromX = Math.max(0, Math.floor(-view.x / s)), toX = Math.min(player.w, Math.ceil((canvas.width - view.x) / s));
        const fromY = Math.max(0, Math.floor(-view.y / s)), toY = Math.min(player.h, Math.ceil((canvas.height - view.y) / s));
        for (let x = fromX; x <= toX; ++x) {
          context.moveTo(view.x + x * s + 0.5, view.y + fromY * s);
          context.lineTo(view.x + x * s + 0.5, view.y + toY * s);
        }
        for (let y = fromY; y <= toY; ++y) {
          context.moveTo(view.x + fromX * s, view.y + y * s + 0.5);
          context.lineTo(view.x + toX * s, view.y + y * s + 0.5);
        }
        context.stroke();
      }
      canvas.dataset.scale = String(s);
      canvas.dataset.x = String(view.x);
      canvas.dataset.y = String(view.y);
      canvas.dataset.zoom = s >= kGridFrom ? 'grid' : '';
      canvas.dataset.cells = player.w + ' ' + player.h;
    };
    const pointAt = event => {
      const r = canvas.getBoundingClientRect();
      return [(event.clientX - r.left) * canvas.width / r.width, (event.clientY - r.top) * canvas.height / r.height];
    };
    canvas.addEventListener('wheel', event => {
      event.preventDefault();
      view.zoom(event.deltaY < 0 ? 1.25 : 0.8, ...pointAt(event));
    }, {passive: false});
    let dragged = null;
    canvas.addEventListener('pointerdown', event => {
      dragged = pointAt(event);
      canvas.setPointerCapture(event.pointerId);
    });
    canvas.addEventListener('pointermove', event => {
      if (!dragged) return;
      const at = pointAt(event);
      view.pan(at[0] - dragged[0], at[1] - dragged[1]);
      dragged = at;
    });
    canvas.addEventListener('pointerup', () => { dragged = null; });
    canvas.addEventListener('pointercancel', () => { dragged = null; });
    view.fit();
    return view;
  }

  function drawFrame(player) {
    const field = player.frame();
    const pixels = player.image.data;
    for (let k = 0; k < field.length; ++k) {
      const colour = field[k] ? player.colour(k) : null;
      pixels[4 * k] = colour ? colour[0] : 0;
      pixels[4 * k + 1] = colour ? colour[1] : 0;
      pixels[4 * k + 2] = colour ? colour[2] : 0;
      pixels[4 * k + 3] = 255;
    }
    player.buffer.getContext('2d').putImageData(player.image, 0, 0);
    if (player.view) {
      player.view.draw();
    } else {
      const context = player.canvas.getContext('2d');
      context.imageSmoothingEnabled = false;
      context.drawImage(player.buffer, 0, 0, player.canvas.width, player.canvas.height);
    }
    player.canvas.dataset.drawn = '1';
    player.canvas.dataset.generation = String(player.generation);
  }

  let ticking = false;
  function tick() {
    if (ticking) return;
    ticking = true;
    requestAnimationFrame(function frame(now) {
      for (const player of players) {
        if ((paused && !player.own) || player.stopped || now - player.last < player.delay) continue;
        player.last = now;
        player.advance();
        drawFrame(player);
      }
      if (players.size) requestAnimationFrame(frame); else ticking = false;
    });
  }

  // The pictures of the rows in or near the view are drawn, and the players
  // of the rows that left it stop. The rows in view are found by halving
  // over the rows shown, in table order, after each scroll, sort or filter.
  const thumbnails = new Map();
  // Returns a promise of the picture drawn.
  function showPicture(button) {
    const i = rowIndex.get(button.closest('tr'));
    if (thumbnails.has(button)) return thumbnails.get(button).drawn;
    if (i === undefined) return Promise.resolve();
    const canvas = el('canvas');
    canvas.setAttribute('role', 'img');
    canvas.setAttribute('aria-label', button.getAttribute('aria-label'));
    button.append(canvas);
    const entry = {canvas, player: null};
    thumbnails.set(button, entry);
    if (button.dataset.pic === 'map') {
      entry.drawn = drawMap(i, canvas, 48 * (window.devicePixelRatio || 1));
    } else {
      entry.drawn = makePlayer(i, canvas, 48 * (window.devicePixelRatio || 1)).then(p => {
        if (thumbnails.get(button) === entry) entry.player = p; else if (p) players.delete(p);
      });
    }
    return entry.drawn;
  }
  // On paper every row shown has its pictures: those not drawn yet are
  // drawn, still at generation 0, before the print (the Print button waits
  // for them; the browser's own print asks for them as it starts), and
  // let go again after it.
  const printedPictures = new Set();
  function picturesForPrint() {
    const waits = [];
    for (const button of table.querySelectorAll('tbody tr:not([hidden]) button.pic')) {
      if (!thumbnails.has(button)) printedPictures.add(button);
      waits.push(showPicture(button));
    }
    return Promise.all(waits).then(() => {
      for (const button of printedPictures) {
        const entry = thumbnails.get(button);
        if (entry && entry.player) entry.player.stopped = true;
      }
    });
  }
  window.addEventListener('beforeprint', picturesForPrint);
  window.addEventListener('afterprint', () => {
    for (const button of printedPictures) {
      if (rowsInView.has(button.closest('tr'))) {
        const entry = thumbnails.get(button);
        if (entry && entry.player) entry.player.stopped = false;
      } else {
        hidePicture(button);
      }
    }
    printedPictures.clear();
  });
  function hidePicture(button) {
    const entry = thumbnails.get(button);
    if (!entry || !entry.player) return;
    players.delete(entry.player);
    entry.canvas.remove();
    thumbnails.delete(button);
  }
  // On a narrow screen the box does not scroll: the page does.
  const narrow = window.matchMedia('(max-width: 40em)');
  const kViewMargin = 200;
  let rowsInView = new Set();
  let groupsInView = new Set();
  let viewQueued = false, viewWaits = 0;
  // The first of a list of boxes in table order whose bottom is below top.
  const firstBelow = (count, place, top) => {
    let low = 0, high = count;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (place(middle).bottom < top) low = middle + 1; else high = middle;
    }
    return low;
  };
  function showView() {
    viewWaits = 0;
    queueView();
  }
  function queueView() {
    if (viewQueued) return;
    viewQueued = true;
    requestAnimationFrame(() => {
      viewQueued = false;
      const view = narrow.matches ? {top: 0, bottom: window.innerHeight} : box.getBoundingClientRect();
      const top = view.top - kViewMargin, bottom = view.bottom + kViewMargin;
      const near = new Set();
      for (let g = firstBelow(groups.length, g => groups[g].getBoundingClientRect(), top); g < groups.length; ++g) {
        if (groups[g].getBoundingClientRect().top > bottom) break;
        near.add(groups[g]);
      }
      for (const group of near) dealGroup(groupIndex.get(group));
      for (const group of groupsInView) if (!near.has(group)) group.classList.remove('near');
      for (const group of near) group.classList.add('near');
      groupsInView = near;
      const now = new Set();
      let waiting = false;
      for (const group of near) {
        const list = Array.from(group.rows).filter(row => !row.hidden && rowIndex.has(row));
        for (let n = firstBelow(list.length, n => list[n].getBoundingClientRect(), top); n < list.length; ++n) {
          const place = list[n].getBoundingClientRect();
          if (place.top > bottom) break;
          // A group coming into view is laid out in the next frame.
          if (place.height === 0) waiting = true; else now.add(list[n]);
        }
      }
      for (const row of rowsInView) if (!now.has(row)) row.querySelectorAll('button.pic').forEach(hidePicture);
      for (const row of now) if (!rowsInView.has(row)) row.querySelectorAll('button.pic').forEach(showPicture);
      rowsInView = now;
      keepPinned();
      // A few frames at most: a group left out of layout near the view
      // otherwise does not hold the frames.
      viewWaits = waiting ? viewWaits + 1 : 0;
      if (waiting && viewWaits < 10) queueView();
    });
  }
  box.addEventListener('scroll', showView, {passive: true});
  window.addEventListener('scroll', showView, {passive: true});
  window.addEventListener('resize', showView);

  // The groups of rows not yet laid out are, a batch per frame: then every
  // row is in the accessibility tree with its cells, and keeps its size, in
  // view or not. A frame that lays out a group also walks the rows already
  // laid out on its shelf (the browser does so whenever skipped content is
  // shown), so the batches are as large as keep a frame near kLayFrame: the
  // walk is the frame's time less the layout, which is measured, and each
  // group's layout is about the same.
  const kLayFrame = 200;
  let layAt = 0, laying = false, skipFrame = false;
  function layGroups() {
    // Not in the next frame, which shows the view: in the ones after it.
    layAt = 0;
    skipFrame = true;
    delete document.documentElement.dataset.laid;
    if (laying) return;
    laying = true;
    let count = 1, last = 0, layout = 0;
    requestAnimationFrame(function lay(now) {
      if (skipFrame) {
        skipFrame = false;
        last = now;
        layout = 0;
        requestAnimationFrame(lay);
        return;
      }
      const walk = Math.max(0, now - last - layout);
      const each = layout / count;
      if (layout > 0) count = Math.max(1, Math.min(count * 2, Math.floor((kLayFrame - walk) / Math.max(each, 1))));
      count = Math.min(count, groups.length - layAt);
      const start = performance.now();
      for (const end = layAt + count; layAt < end; ++layAt) {
        dealGroup(layAt);
        groups[layAt].classList.add('laid');
      }
      void table.offsetHeight;  // the batch's layout, measured here rather than in the frame
      keepPinned();
      last = now;
      layout = performance.now() - start;
      if (layAt < groups.length) {
        requestAnimationFrame(lay);
        return;
      }
      laying = false;
      document.documentElement.dataset.laid = '1';
    });
  }

  // ---- the detail view ----
  let detail = null;
  function closeDetail() {
    if (!detail) return;
    for (const player of detail.players) players.delete(player);
    detail.row.remove();
    const row = rows[detail.index];
    detail = null;
    showView();
    return row;
  }
  function openDetail(i, focus) {
    const same = detail && detail.index === i;
    closeDetail();
    if (same) return;
    dealGroup(groupOf(i));
    const row = rows[i];
    const cell = el('td');
    const panel = el('div', {className: 'panel'});
    panel.style.setProperty('--box-w', box.clientWidth + 'px');
    const name = row.cells[0].querySelector('b');
    const file = row.cells[0].querySelector('.f').textContent;
    const title = el('h2', {tabIndex: -1, textContent: (name ? name.textContent + ' — ' : '') + file + ', object ' +
      figure(i, 'object')});
    const close = el('button', {type: 'button', className: 'close', textContent: 'Close'});
    close.addEventListener('click', () => { closeDetail(); row.focus(); });
    panel.append(title, close);
    const chosenBox = el('input', {type: 'checkbox', checked: chosen.has(i)});
    chosenBox.addEventListener('change', () => choose(i, chosenBox.checked));
    panel.append(el('label', {className: 'choose'}, [chosenBox, ' chosen for downloads']));
    detail = {index: i, row: el('tr', {className: 'detail'}, [cell]), cell, players: [], chosen: chosenBox};

    const figures = el('dl');
    for (const def of columns) {
      if (def.key === 'file' || def.key === 'map' || def.key === 'cycle') continue;
      const source = column[def.key] !== undefined ? row.cells[column[def.key]] : null;
      const value = el('dd');
      if (source && source.querySelector('a')) {
        const link = source.querySelector('a').cloneNode(true);
        link.tabIndex = 0;
        value.append(link);
      }
      else value.textContent = figure(i, def.key);
      if (value.textContent !== '') figures.append(el('dt', {textContent: def.header}), value);
    }
    panel.append(figures);
    const entry = data[i];
    if (entry[1]) {
      const canvas = el('canvas');
      canvas.setAttribute('role', 'img');
      canvas.setAttribute('aria-label', row.querySelector('[data-pic=map]').getAttribute('aria-label'));
      drawMap(i, canvas, 512);
      panel.append(el('figure', {}, [canvas, el('figcaption', {textContent: 'Period map'})]));
    }
    const kind = figure(i, 'kind');
    if (entry[0] && (kind === 'still life' || kind === 'spaceship')) panel.append(stillPicture(entry[0]));
    const cycleButton = row.querySelector('[data-pic=cycle]');
    if (entry[0] && cycleButton) panel.append(playerFigure(i, cycleButton.getAttribute('aria-label')));
    const place = el('p', {textContent: 'In ' + file + ': object ' + figure(i, 'object') + ', at x ' +
      figure(i, 'x') + ', y ' + figure(i, 'y') + ', ' + figure(i, 'width') + ' × ' + figure(i, 'height') + ' cells.'});
    const rleBlock = el('div', {className: 'rle'}, [place]);
    if (entry[0]) {
      const text = el('pre', {textContent: entry[0]});
      const copy = el('button', {type: 'button', textContent: 'Copy RLE'});
      const said = el('span', {role: 'status'});
      copy.addEventListener('click', () => copyText(entry[0]).then(ok => { said.textContent = ok ? ' Copied.' : ' Select the text to copy it.'; }));
      rleBlock.append(el('div', {}, [copy, said]), text);
    }
    const link = el('a', {href: '#' + encodeURIComponent(row.id).replace(/%2F/g, '/').replace(/%3A/g, ':'),
      textContent: 'Link to this record'});
    rleBlock.append(el('p', {}, [link]));
    panel.append(rleBlock);
    cell.append(panel);
    row.after(detail.row);
    if (focus) title.focus({preventScroll: true});
    // The row stays in view above its detail, as much of that as fits.
    row.scrollIntoView({block: 'nearest'});
    if (detail.row.getBoundingClientRect().bottom > box.getBoundingClientRect().bottom) row.scrollIntoView({block: 'start'});
    showView();
  }

  // Generation 0 as a picture to keep: black cells on white, a grid once
  // the cells are large enough.
  function stillPicture(text) {
    const rle = parseRle(text);
    const w = rle.w + 2, h = rle.h + 2, s = scaleFor(w, h, 256);
    const canvas = el('canvas', {width: w * s, height: h * s});
    canvas.setAttribute('role', 'img');
    canvas.setAttribute('aria-label', 'generation 0, ' + rle.w + ' × ' + rle.h + ' cells');
    const context = canvas.getContext('2d');
    context.fillStyle = '#fff';
    context.fillRect(0, 0, canvas.width, canvas.height);
    if (s >= kGridFrom) {
      context.fillStyle = '#ddd';
      for (let x = 0; x <= w; ++x) context.fillRect(x * s, 0, 1, canvas.height);
      for (let y = 0; y <= h; ++y) context.fillRect(0, y * s, canvas.width, 1);
    }
    context.fillStyle = '#000';
    const inset = s >= kGridFrom ? 1 : 0;
    for (let k = 0; k < rle.cells.length; k += 2) {
      context.fillRect((rle.cells[k] + 1) * s + inset, (rle.cells[k + 1] + 1) * s + inset, s - inset, s - inset);
    }
    canvas.dataset.drawn = '1';
    return el('figure', {className: 'still'}, [canvas, el('figcaption', {textContent: 'Generation 0'})]);
  }

  // The detail's player: play and pause, step back and forward, a slider
  // over the generations of one cycle, the speed, and the view's zoom; the
  // same from the keyboard on the picture (Space, comma and full stop, + and
  // -, 0 to fit, 1 for 1:1, the arrows to pan).
  function playerFigure(i, label) {
    const canvas = el('canvas');
    canvas.setAttribute('role', 'img');
    canvas.setAttribute('aria-label', label + '; keys: Space plays, comma and full stop step, + and - zoom, ' +
      '0 fits, 1 shows 1:1, arrows pan');
    const button = (text, title) => el('button', {type: 'button', textContent: text, title: title || ''});
    const play = button('Pause'), back = button('Step back'), step = button('Step');
    const generation = el('span');
    const slider = el('input', {type: 'range', min: 0, max: 0, value: 0});
    slider.setAttribute('aria-label', 'generation');
    const speed = el('input', {type: 'range', min: 1, max: 60, value: 10});
    speed.setAttribute('aria-label', 'generations a second');
    const fit = button('Fit', 'the whole field in view (0)'), actual = button('1:1', 'a cell a pixel (1)');
    const zoomIn = button('+', 'zoom in (+)'), zoomOut = button('−', 'zoom out (-)');
    zoomIn.setAttribute('aria-label', 'zoom in');
    zoomOut.setAttribute('aria-label', 'zoom out');
    const caption = el('figcaption', {}, [play, ' ', back, ' ', step, ' ', generation,
      el('div', {className: 'controls'}, [el('label', {}, ['generation ', slider]), ' ',
        el('label', {}, ['speed ', speed]), ' ', fit, ' ', actual, ' ', zoomIn, ' ', zoomOut])]);
    const holder = el('figure', {className: 'player'}, [canvas, caption]);
    makePlayer(i, canvas, 512, {view: true}).then(player => {
      if (!player) return;
      if (!detail || detail.index !== i) { players.delete(player); return; }
      detail.players.push(player);
      player.own = true;
      player.stopped = reducedMotion;
      slider.max = String(player.period - 1);
      speed.value = String(Math.round(1000 / player.delay));
      const label = () => {
        play.textContent = player.stopped ? 'Play' : 'Pause';
        const shown = player.first + player.generation;
        generation.textContent = 'generation ' + shown + (player.grows
          ? ', two periods: ' + player.first + ' to ' + (player.first + player.period - 1)
          : ' of ' + player.period);
        slider.value = String(player.generation);
      };
      label();
      new MutationObserver(label).observe(canvas, {attributes: true, attributeFilter: ['data-generation']});
      const toggle = () => { player.stopped = !player.stopped; player.last = performance.now(); label(); };
      const go = g => { player.stopped = true; player.seek(g); drawFrame(player); label(); };
      play.addEventListener('click', toggle);
      step.addEventListener('click', () => go(player.generation + 1));
      back.addEventListener('click', () => go(player.generation - 1));
      slider.addEventListener('input', () => go(Number(slider.value)));
      speed.addEventListener('input', () => { player.delay = 1000 / Number(speed.value); });
      const view = player.view;
      fit.addEventListener('click', view.fit);
      actual.addEventListener('click', () => view.zoom(1 / view.scale));
      zoomIn.addEventListener('click', () => view.zoom(2));
      zoomOut.addEventListener('click', () => view.zoom(0.5));
      const keys = {' ': toggle, ',': () => go(player.generation - 1), '.': () => go(player.generation + 1),
        '+': () => view.zoom(2), '=': () => view.zoom(2), '-': () => view.zoom(0.5), '0': view.fit,
        '1': () => view.zoom(1 / view.scale), ArrowLeft: () => view.pan(32, 0), ArrowRight: () => view.pan(-32, 0),
        ArrowUp: () => view.pan(0, 32), ArrowDown: () => view.pan(0, -32)};
      canvas.addEventListener('keydown', event => {
        if (!keys[event.key] || event.ctrlKey || event.metaKey || event.altKey) return;
        event.preventDefault();
        keys[event.key]();
      });
    });
    return holder;
  }

  async function copyText(text) {
    try {
      await navigator.clipboard.writeText(text);
      return true;
    } catch (e) {
      const area = el('textarea', {value: text});
      document.body.append(area);
      area.select();
      const ok = document.execCommand('copy');
      area.remove();
      return ok;
    }
  }

  table.addEventListener('click', event => {
    if (!event.target.closest('tbody')) return;
    if (event.target.closest('a, input, select, tr.detail') || String(window.getSelection())) return;
    const i = rowIndex.get(event.target.closest('tr'));
    if (i !== undefined) openDetail(i, event.target.closest('button.pic') !== null);
  });
  // Escape closes the detail from wherever the focus is.
  document.addEventListener('keydown', event => {
    if (event.key !== 'Escape' || !detail || event.defaultPrevented) return;
    const row = closeDetail();
    row.focus();
  });
  // PageUp and PageDown move by the view's height, less a row.
  function rowsAway(row, step) {
    const start = row.getBoundingClientRect();
    const reach = (narrow.matches ? window.innerHeight : box.clientHeight) - start.height;
    let at = row;
    for (let next; (next = shownRowAfter(at, step));) {
      const place = next.getBoundingClientRect();
      if (at !== row && (step > 0 ? place.bottom - start.bottom : start.top - place.top) > reach) break;
      at = next;
    }
    return at;
  }
  table.addEventListener('keydown', event => {
    if (!event.target.closest('tbody')) return;
    const i = rowIndex.get(event.target);
    if (i === undefined) return;
    if (event.key === 'Enter') {
      event.preventDefault();
      openDetail(i, true);
      return;
    }
    if (event.key === ' ') {
      event.preventDefault();  // Space would scroll the box
      choose(i, !chosen.has(i));
      return;
    }
    const shown = () => table.querySelectorAll('tbody tr:not(.detail):not([hidden])');
    const to = event.key === 'ArrowDown' ? shownRowAfter(event.target, 1)
      : event.key === 'ArrowUp' ? shownRowAfter(event.target, -1)
      : event.key === 'PageDown' ? rowsAway(event.target, 1) : event.key === 'PageUp' ? rowsAway(event.target, -1)
      : event.key === 'Home' ? shown()[0] : event.key === 'End' ? Array.from(shown()).pop() : undefined;
    if (to === undefined) return;
    event.preventDefault();  // the arrows would scroll the box
    if (to) to.focus();
  });

  // The table is one tab stop: the row last focused, or the first shown
  // (after a sort, the new first); the arrow keys, PageUp, PageDown, Home
  // and End move between the rows shown.
  let tabRow = null;
  // The row's Catagolue link is the next tab stop after it.
  function setTabRow(row) {
    if (tabRow === row) return;
    if (tabRow) {
      tabRow.tabIndex = -1;
      for (const link of tabRow.querySelectorAll('a')) link.tabIndex = -1;
    }
    tabRow = row;
    if (row) {
      row.tabIndex = 0;
      for (const link of row.querySelectorAll('a')) link.tabIndex = 0;
    }
  }
  function shownRowAfter(row, step) {
    let at = row;
    for (;;) {
      let next = step > 0 ? at.nextElementSibling : at.previousElementSibling;
      let g = groupIndex.get(at.parentNode);
      while (!next) {
        g += step;
        if (g < 0 || g >= groups.length) return null;
        next = step > 0 ? groups[g].firstElementChild : groups[g].lastElementChild;
      }
      at = next;
      if (rowIndex.has(at) && !at.hidden) return at;
    }
  }
  table.addEventListener('focusin', event => {
    if (rowIndex.has(event.target)) setTabRow(event.target);
  });

  // A record opened from the address stays where it was put while the
  // groups above it are laid out and take their own heights, until the
  // reader scrolls, clicks or types.
  let pinned = null;
  function keepPinned() {
    if (!pinned || !pinned.row.isConnected) return;
    const shift = pinned.row.getBoundingClientRect().top - pinned.top;
    if (Math.abs(shift) < 1) return;
    if (narrow.matches) window.scrollBy(0, shift); else box.scrollTop += shift;
  }
  for (const type of ['wheel', 'touchstart', 'keydown', 'mousedown']) {
    window.addEventListener(type, () => { pinned = null; }, {capture: true, passive: true});
  }

  // #FILE:OBJECT opens that record, shown whatever the filters; #?... is a view.
  function followAddress() {
    const hash = location.hash.slice(1);
    if (hash.startsWith('?')) { loadView(hash.slice(1)); return; }
    let id = hash;
    try { id = decodeURIComponent(hash); } catch (e) { /* as it is */ }
    const i = rows.findIndex(r => r.id === id);
    if (i < 0) return;
    if (!shownRows[i]) { for (const key of Object.keys(filters)) delete filters[key]; applyFilters(); }
    if (!detail || detail.index !== i) openDetail(i, true);
    pinned = {row: rows[i], top: rows[i].getBoundingClientRect().top};
  }
  window.addEventListener('hashchange', followAddress);
  if (location.hash.length > 1) followAddress(); else applyFilters();
  // A page of one group is laid out at once.
  if (groups.length === 1) groups[0].classList.add('laid');
  layGroups();
  performance.mark('cyclomat-ready');
  document.documentElement.dataset.ready = '1';
})();
