// The web view: sign-in, the tiles of every device, a device's chart.
'use strict';
(function () {
  const $ = (id) => document.getElementById(id);
  let csrf = '';
  let mayAck = false;
  let tilesTimer = 0;
  let current = null;   // the device shown on the device page
  // The central server's pages: "overview" (its sites) or "site" (one site's
  // tiles and charts, whose answers are under base); the station's own page
  // has neither.
  const central = document.documentElement.dataset.central || '';
  const base = document.documentElement.dataset.apiBase || '';
  const STATE_WORDS = { normal: '正常', alarm: '报警', cleared: '报警已恢复', no_answer: '无应答', stopped: '停止' };

  function show(page) {
    for (const id of ['signin', 'sites-page', 'tiles-page', 'device-page']) $(id).classList.toggle('hidden', id !== page);
    $('logout').classList.toggle('hidden', page === 'signin');
  }

  async function api(path, options) {
    const o = Object.assign({ credentials: 'same-origin', headers: {} }, options || {});
    if (o.method && o.method !== 'GET') o.headers['X-CSRF-Token'] = csrf;
    const r = await fetch(path, o);
    if (r.status === 401 && path !== '/api/v1/login') { signedOut(); throw new Error('401'); }
    return r;
  }

  function signedOut() {
    csrf = '';
    clearInterval(tilesTimer);
    tilesTimer = 0;
    $('who').textContent = '';
    show('signin');
  }

  function signedIn(answer) {
    csrf = answer.csrf;
    mayAck = !!answer.ack;
    $('who').textContent = answer.user;
    if (central === 'overview') openSites();
    else openTiles();
  }

  $('signin-form').addEventListener('submit', async (e) => {
    e.preventDefault();
    $('signin-error').textContent = '';
    const body = JSON.stringify({ user: $('user').value, password: $('password').value });
    try {
      const r = await api('/api/v1/login', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body });
      if (r.ok) {
        $('password').value = '';
        await r.json();
        // The session's rights come with it.
        signedIn(await (await api('/api/v1/session')).json());
      } else if (r.headers.get('Retry-After')) {
        $('signin-error').textContent = '登录失败次数过多，请 ' + r.headers.get('Retry-After') + ' 秒后再试';
      } else {
        $('signin-error').textContent = '输入密码错误，请重试';
      }
    } catch (err) {
      $('signin-error').textContent = '无法连接监测站';
    }
  });

  $('logout').addEventListener('click', async () => {
    try { await api('/api/v1/logout', { method: 'POST' }); } catch (e) { /* signed out anyway */ }
    signedOut();
  });

  function text(v) { return v === null ? 'N/A' : v.toFixed(1); }

  // What each channel of a logger measures, by its probe type, as on the
  // desk: channel 2 is a second temperature on type 2, absent on type 1.
  const UNITS = { temperature: '温度(℃)', humidity: '湿度(%)' };
  function channelKinds(probe) {
    return ['temperature', probe === 1 ? '' : probe === 2 ? 'temperature' : 'humidity'];
  }

  // The desk's tile word: "未读取" before the first reading, "过时 5分钟前"
  // (or "无应答 5分钟前") once stale, "探头故障" for a channel the logger has
  // without a valid value, else the state's.
  function tileWord(d, broken) {
    if (d.read === false) return '未读取';
    if (d.stale) return (d.state === 'no_answer' ? STATE_WORDS.no_answer : '过时') + ' ' + d.age;
    if (broken && (d.state === 'normal' || d.state === 'cleared')) return '探头故障';
    return STATE_WORDS[d.state] || d.state;
  }

  const BATTERY = ['外接电源', '电量低', '电量中', '电量满', '电量未知'];
  function battery(state) {
    const b = document.createElement('span');
    b.className = 'battery b' + state;
    b.title = BATTERY[state] || '';
    if (state >= 1 && state <= 3) for (let i = 0; i < state; i++) b.append(document.createElement('i'));
    else b.textContent = state === 0 ? '⚡' : '?';
    return b;
  }

  function tile(d) {
    const kinds = channelKinds(d.probe || 0);
    const read = d.read !== false;
    const broken = read && (d.values[0] === null || (kinds[1] !== '' && d.values[1] === null));
    // Values never read or gone stale are drawn grey whatever the state they
    // were read in; an alarm keeps its red frame until acknowledged.
    const t = document.createElement('div');
    const answering = d.state === 'normal' || d.state === 'cleared';
    t.className = 'tile ' + d.state + (!read ? ' unread' : d.stale ? ' stale' : '') +
      (broken && !d.stale && answering ? ' broken' : '');
    t.dataset.key = d.line + ':' + d.device;
    const band = document.createElement('div');
    band.className = 'band';
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = d.name || ('设备 ' + d.line + ':' + d.device);
    band.append(name);
    // As on the desk: the logger's limits and intervals not read yet.
    if (d.settings_read === false) {
      const mark = document.createElement('span');
      mark.className = 'settings';
      mark.textContent = '参数未读';
      band.append(mark);
    }
    if (d.battery !== undefined) band.append(battery(d.battery));
    const values = document.createElement('div');
    values.className = 'values';
    kinds.forEach((kind, i) => {
      const box = document.createElement('div');
      const v = document.createElement('div');
      v.className = 'value';
      v.textContent = !read || kind === '' ? '' : text(d.values[i]);
      const u = document.createElement('div');
      u.className = 'unit';
      u.textContent = kind ? UNITS[kind] : '';
      box.append(v, u);
      values.append(box);
    });
    if (!read) {
      const note = document.createElement('div');
      note.className = 'note';
      note.textContent = '尚未读到数据';
      values.append(note);
    }
    const foot = document.createElement('div');
    foot.className = 'foot';
    const code = document.createElement('span');
    code.className = 'code';
    code.textContent = '编号 ' + (d.line * 1000 + d.device);
    const time = document.createElement('span');
    time.className = 'time';
    time.textContent = d.time || '—';
    const word = document.createElement('span');
    word.className = 'word';
    word.textContent = tileWord(d, broken);
    foot.append(code, word);
    t.append(band, values, time, foot);
    t.addEventListener('click', () => openDevice(d));
    return t;
  }

  async function refreshTiles() {
    try {
      const r = await api(base + '/api/v1/devices');
      if (r.status === 404 && base) { $('status-line').textContent = '没有这个站点'; return; }
      if (!r.ok) throw new Error(String(r.status));
      const list = await r.json();
      const box = $('tiles');
      box.replaceChildren(...list.map(tile));
      const alarms = list.filter((d) => d.state === 'alarm').length;
      $('status-line').textContent = '设备 ' + list.length + ' 台，报警 ' + alarms + ' 台，更新于 ' +
        new Date().toLocaleTimeString('zh-CN', { hour12: false });
      await refreshAlarms();
    } catch (e) {
      if (e.message !== '401') $('status-line').textContent = '无法连接监测站，稍后重试';
    }
  }

  // The unacknowledged alarms, each acknowledged with a note as at the desk.
  let alarmKeys = '';
  async function refreshAlarms() {
    const r = await api(base + '/api/v1/alarms');
    if (!r.ok) return;
    const list = await r.json();
    const keys = JSON.stringify(list);
    if (keys === alarmKeys) return;  // keep a note being typed
    alarmKeys = keys;
    $('alarms').classList.toggle('hidden', list.length === 0);
    const devices = new Map();
    for (const a of list) {
      const k = a.line + ':' + a.device;
      if (!devices.has(k)) devices.set(k, []);
      devices.get(k).push(a);
    }
    const rows = [];
    for (const [k, records] of devices) {
      const row = document.createElement('div');
      row.className = 'alarm';
      const what = document.createElement('span');
      what.className = 'what';
      what.textContent = records[0].name + '（' + k + '）' + records[0].time + ' ' + records[0].event.trim() +
        ' ' + records[0].values.join(' / ') + (records.length > 1 ? '，共 ' + records.length + ' 条' : '');
      row.append(what);
      if (mayAck) {
        const note = document.createElement('input');
        note.placeholder = '处理说明';
        note.maxLength = 120;
        const button = document.createElement('button');
        button.type = 'button';
        button.textContent = '确认报警';
        button.addEventListener('click', async () => {
          button.disabled = true;
          const a = await api('/api/v1/devices/' + k + '/ack', { method: 'POST', body: JSON.stringify({ note: note.value }),
                                                                   headers: { 'Content-Type': 'application/json' } });
          if (!a.ok) what.textContent = '报警确认未能写入数据库，报警仍未确认，请稍后再试';
          alarmKeys = '';
          refreshTiles();
        });
        row.append(note, button);
      }
      rows.push(row);
    }
    $('alarm-list').replaceChildren(...rows);
  }

  function openTiles() {
    current = null;
    if (central === 'site') {
      $('site-head').classList.remove('hidden');
      $('site-name').textContent = '站点 ' + document.documentElement.dataset.site;
    }
    show('tiles-page');
    refreshTiles();
    clearInterval(tilesTimer);
    tilesTimer = setInterval(refreshTiles, 3000);
  }

  // ---- device page: the chart over a range, zoom by dragging ----
  const pad = (n) => String(n).padStart(2, '0');
  const localText = (t) => t.getFullYear() + '-' + pad(t.getMonth() + 1) + '-' + pad(t.getDate()) + ' ' +
    pad(t.getHours()) + ':' + pad(t.getMinutes()) + ':' + pad(t.getSeconds());
  const parse = (s) => new Date(s.replace(' ', 'T'));
  // The range is typed as the desk writes times, 24-hour "YYYY-MM-DD HH:MM:SS"
  // (seconds may be left out), whatever the browser's locale; null when it
  // is not such a time.
  function typedTime(s) {
    const m = /^\s*(\d{4})-(\d{1,2})-(\d{1,2})[ T](\d{1,2}):(\d{2})(?::(\d{2}))?\s*$/.exec(s);
    if (!m) return null;
    const f = m.slice(1).map((x) => (x === undefined ? 0 : Number(x)));
    const t = new Date(f[0], f[1] - 1, f[2], f[3], f[4], f[5]);
    return t.getFullYear() === f[0] && t.getMonth() === f[1] - 1 && t.getDate() === f[2] && t.getHours() === f[3] &&
      t.getMinutes() === f[4] && f[5] < 60 ? t : null;
  }

  function openDevice(d) {
    clearInterval(tilesTimer);
    tilesTimer = 0;
    current = d;
    $('device-title').textContent = (d.name || '') + '（' + d.line + ':' + d.device + '）';
    const to = new Date();
    const from = new Date(to.getTime() - 24 * 3600 * 1000);
    $('from').value = localText(from);
    $('to').value = localText(to);
    show('device-page');
    loadChart(from, to);
  }

  $('back').addEventListener('click', (e) => { e.preventDefault(); openTiles(); });
  $('range-form').addEventListener('submit', (e) => {
    e.preventDefault();
    const from = typedTime($('from').value), to = typedTime($('to').value);
    $('range-error').textContent = !from || !to ? '时间格式应为 2027-01-02 08:00:00' :
      from >= to ? '开始时间应早于结束时间' : '';
    if (from && to && from < to) loadChart(from, to);
  });
  let history = [];
  $('zoom-out').addEventListener('click', () => {
    const r = history.pop();
    if (r) loadChart(r[0], r[1], true);
  });

  const SVG = 'http://www.w3.org/2000/svg';
  function el(name, attrs, parent) {
    const e = document.createElementNS(SVG, name);
    for (const k in attrs) e.setAttribute(k, attrs[k]);
    if (parent) parent.append(e);
    return e;
  }

  let shown = null;
  async function loadChart(from, to, back) {
    if (!current || isNaN(from) || isNaN(to) || from >= to) return;
    if (!back && shown) history.push(shown);
    shown = [from, to];
    $('range-error').textContent = '';
    $('from').value = localText(from);
    $('to').value = localText(to);
    const box = $('chart');
    const width = Math.max(300, box.clientWidth || 800);
    const q = '?from=' + encodeURIComponent(localText(from)) + '&to=' + encodeURIComponent(localText(to)) +
      '&points=' + Math.min(4000, Math.floor(width * 2));
    const key = current.line + ':' + current.device;
    try {
      const range = '?from=' + encodeURIComponent(localText(from)) + '&to=' + encodeURIComponent(localText(to));
      // The downloads are the station's own files; a site's are made at the site.
      $('csv').parentNode.classList.toggle('hidden', central !== '');
      $('csv').href = '/api/v1/devices/' + key + '/export.csv' + range;
      $('pdf').href = '/api/v1/devices/' + key + '/export.pdf' + range;
      api(base + '/api/v1/devices/' + key + '/statistics' + range).then((r) => (r.ok ? r.json() : null)).then(showStats)
        .catch(() => showStats(null));
      const [rr, ri] = await Promise.all([api(base + '/api/v1/devices/' + key + '/records' + q),
                                          api(base + '/api/v1/devices/' + key)]);
      if (!rr.ok) { box.textContent = rr.status === 403 ? '无数据查看权限' : '查询失败'; return; }
      const data = await rr.json();
      const info = ri.ok ? await ri.json() : null;
      draw(box, data.points, info, from, to, width);
    } catch (e) {
      if (e.message !== '401') box.textContent = '无法连接监测站';
    }
  }

  function showStats(st) {
    const rows = $('stats').tBodies[0].rows;
    for (let c = 0; c < 2; c++) {
      const ch = st ? st.channels[c] : null;
      const cells = rows[c].cells;
      const f = (v) => (v === null || v === undefined ? '--' : v.toFixed(1));
      cells[1].textContent = ch ? f(ch.max) : '';
      cells[2].textContent = ch ? f(ch.min) : '';
      cells[3].textContent = ch ? f(ch.average) : '';
      cells[4].textContent = ch ? String(ch.missing) : '';
    }
    if (!st) { $('stats-line').textContent = '统计失败'; return; }
    const s = st.seconds;
    const span = Math.floor(s / 86400) + '天' + Math.floor(s % 86400 / 3600) + '小时' + Math.floor(s % 3600 / 60) + '分';
    $('stats-line').textContent = '记录 ' + st.rows + ' 条，记录时长 ' + span + '，平均动力学温度 ' +
      (st.mkt === null ? '--' : st.mkt.toFixed(1) + '℃');
  }

  function draw(box, points, info, from, to, width) {
    const height = 340, left = 48, right = 12, top = 14, bottom = 44;
    const t0 = from.getTime(), t1 = to.getTime();
    const svg = el('svg', { viewBox: '0 0 ' + width + ' ' + height, role: 'img' });
    // As on the desk: no point for a missing reading, no second line on a
    // temperature-only logger.
    const kinds = channelKinds(info ? info.probe : 0);
    const series = [[], []];
    for (const p of points) {
      const t = parse(p[0]).getTime();
      if (p[1] !== null) series[0].push([t, p[1]]);
      if (p[2] !== null && kinds[1] !== '') series[1].push([t, p[2]]);
    }
    let lo = Infinity, hi = -Infinity;
    for (const s of series) for (const [, v] of s) { lo = Math.min(lo, v); hi = Math.max(hi, v); }
    const limits = info && info.limits ? info.limits.slice(0, kinds[1] === '' ? 1 : 2) : [];
    for (const l of limits) { lo = Math.min(lo, l[0]); hi = Math.max(hi, l[1]); }
    if (!isFinite(lo)) { lo = 0; hi = 1; }
    if (hi - lo < 1) { hi += 0.5; lo -= 0.5; }
    const x = (t) => left + (t - t0) / (t1 - t0) * (width - left - right);
    const y = (v) => top + (hi - v) / (hi - lo) * (height - top - bottom);
    el('rect', { x: left, y: top, width: width - left - right, height: height - top - bottom, fill: '#fafafa',
                 stroke: '#bbb' }, svg);
    for (let i = 0; i <= 5; i++) {
      const v = lo + (hi - lo) * i / 5;
      el('line', { x1: left, x2: width - right, y1: y(v), y2: y(v), stroke: '#e3e3e3' }, svg);
      el('text', { x: left - 4, y: y(v) + 4, 'text-anchor': 'end', 'font-size': 11, fill: '#444' }, svg)
        .textContent = v.toFixed(1);
    }
    // Ticks at round local times (minutes, hours, days), as many as fit.
    const room = Math.max(2, Math.floor((width - left - right) / 110));
    const day = 86400000;
    const steps = [1, 2, 5, 10, 15, 30, 60, 120, 180, 360, 720, 1440, 2880, 10080].map((m) => m * 60000);
    const step = steps.find((s) => (t1 - t0) / s <= room) || Math.ceil((t1 - t0) / room / day) * day;
    const offset = new Date(t0).getTimezoneOffset() * 60000;
    for (let t = Math.ceil((t0 - offset) / step) * step + offset; t <= t1; t += step) {
      const d = new Date(t);
      const at = x(t);
      const anchor = at < left + 40 ? 'start' : at > width - right - 40 ? 'end' : 'middle';  // the ends stay inside
      const label = el('text', { x: at, y: height - bottom + 16, 'text-anchor': anchor,
                                 'font-size': 11, fill: '#444' }, svg);
      label.textContent = pad(d.getMonth() + 1) + '-' + pad(d.getDate()) + ' ' + pad(d.getHours()) + ':' +
        pad(d.getMinutes());
    }
    const colours = ['#d23', '#27c'];
    limits.forEach((l, i) => {
      if (!info.enabled || !info.enabled[i]) return;
      for (const v of l)
        el('line', { x1: left, x2: width - right, y1: y(v), y2: y(v), stroke: colours[i], 'stroke-dasharray': '6 4',
                     'stroke-width': 1 }, svg);
    });
    series.forEach((s, i) => {
      if (!s.length) return;
      el('polyline', { points: s.map(([t, v]) => x(t).toFixed(1) + ',' + y(v).toFixed(1)).join(' '),
                       fill: 'none', stroke: colours[i], 'stroke-width': 1.5 }, svg);
    });
    kinds.forEach((kind, i) => {
      if (!kind) return;
      const name = UNITS[kind];
      el('rect', { x: left + 8 + i * 90, y: height - 16, width: 12, height: 4, fill: colours[i] }, svg);
      el('text', { x: left + 24 + i * 90, y: height - 11, 'font-size': 11, fill: '#333' }, svg).textContent = name;
    });
    if (!points.length)
      el('text', { x: width / 2, y: height / 2, 'text-anchor': 'middle', fill: '#888' }, svg).textContent = '该时间段没有记录';
    // Drag across the chart to zoom into that span.
    const sel = el('rect', { y: top, height: height - top - bottom, fill: 'rgba(40,100,200,.15)', width: 0 }, svg);
    let start = null;
    const toTime = (ev) => {
      const r = svg.getBoundingClientRect();
      const px = (ev.clientX - r.left) * width / r.width;
      return t0 + (Math.min(Math.max(px, left), width - right) - left) / (width - left - right) * (t1 - t0);
    };
    svg.addEventListener('pointerdown', (ev) => { start = toTime(ev); svg.setPointerCapture(ev.pointerId); });
    svg.addEventListener('pointermove', (ev) => {
      if (start === null) return;
      const t = toTime(ev);
      sel.setAttribute('x', x(Math.min(start, t)));
      sel.setAttribute('width', Math.abs(x(t) - x(start)));
    });
    svg.addEventListener('pointerup', (ev) => {
      if (start === null) return;
      const t = toTime(ev);
      const a = Math.min(start, t), b = Math.max(start, t);
      start = null;
      if (b - a > 60000) loadChart(new Date(a), new Date(b));
      else sel.setAttribute('width', 0);
    });
    box.replaceChildren(svg);
  }

  // ---- the central server's sites, each a link to its own tiles ----
  async function refreshSites() {
    try {
      const r = await api('/api/v1/sites');
      if (!r.ok) throw new Error(String(r.status));
      const list = await r.json();
      $('sites').replaceChildren(...list.map((s) => {
        const card = document.createElement('a');
        card.className = 'site-card' + (s.stale ? ' stale' : s.alarms > 0 ? ' alarm' : '');
        card.href = '/sites/' + encodeURIComponent(s.site) + '/';
        card.dataset.site = s.site;
        const word = document.createElement('span');
        word.className = 'word';
        word.textContent = s.stale ? '数据过期' : s.alarms > 0 ? '报警' : '正常';
        const name = document.createElement('div');
        name.className = 'site';
        name.append(word, s.site);
        const figures = document.createElement('div');
        figures.className = 'figures';
        const rows = [['设备', s.devices + ' 台'], ['未确认报警', s.alarms + ' 条'], ['最新记录', s.newest || '—'],
                      ['复制延迟', s.lag_seconds === null ? '未知' : s.lag_seconds + ' 秒']];
        for (const [k, v] of rows) {
          const a = document.createElement('span');
          a.textContent = k;
          const b = document.createElement('span');
          b.textContent = v;
          if (k === '未确认报警') b.className = 'alarms-count';
          figures.append(a, b);
        }
        card.append(name, figures);
        return card;
      }));
      $('sites-line').textContent = '站点 ' + list.length + ' 个，过期 ' + list.filter((s) => s.stale).length +
        ' 个，更新于 ' + new Date().toLocaleTimeString('zh-CN', { hour12: false });
    } catch (e) {
      if (e.message !== '401') $('sites-line').textContent = '无法连接中心数据库，稍后重试';
    }
  }

  function openSites() {
    show('sites-page');
    refreshSites();
    clearInterval(tilesTimer);
    tilesTimer = setInterval(refreshSites, 5000);
  }

  // A session still open (the cookie survives a reload) goes straight to the tiles.
  fetch('/api/v1/session', { credentials: 'same-origin' })
    .then((r) => (r.ok ? r.json().then(signedIn) : signedOut()))
    .catch(signedOut);
})();
