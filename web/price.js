// Area price lists and holiday surcharges: the price of an item as the ordering screens show it.
// It follows the server's pricing step for step, so a shown price is the one the bill charges.

// The business day of an instant: its local date `dayCutoff` hours earlier, year-month-day.
function bizDayOf(now) {
  const cut = Number(((S && S.settings) || {}).dayCutoff) || 0;
  return dstr(new Date((toDate(now) || new Date()).getTime() - cut * 3600000));
}

function priceKey(itemId, size) {
  return size ? itemId + '|' + size : String(itemId);
}

function findPriceList(id) {
  return (((S && S.settings) || {}).priceLists || []).find((p) => p.id === id) || null;
}

// The first holiday rule that is on, has begun, has not ended on the business day of `now`,
// and covers the area and the item's category (categories are not asked when item is null).
function activeHoliday(item, areaId, now) {
  const list = ((S && S.settings) || {}).holidays || [];
  // Most shops keep no holidays: the menu's hundreds of prices then skip the date reckoning.
  if (!list.length) return null;
  const day = bizDayOf(now);
  return (
    list.find((h) => {
      if (!h.on || !h.from || day < h.from) return false;
      if (h.to && day > h.to) return false;
      if (Array.isArray(h.areas) && h.areas.length && h.areas.indexOf(areaId) < 0) return false;
      if (item && Array.isArray(h.cats) && h.cats.length && h.cats.indexOf(item.catId) < 0) return false;
      return true;
    }) || null
  );
}

// {price, hol, holName, holLine, list}: the unit price after size and the area's list, and the
// holiday surcharge per unit.
function priceOf(item, size, areaId, now) {
  const out = { price: (item && item.price) || 0, hol: 0, holName: '', holLine: false, list: '' };
  if (!item) return out;
  const sz = size || '';
  (item.sizes || []).forEach((s) => {
    if (s.name === sz) out.price = s.price || 0;
  });
  const area = areaById(areaId);
  const pl = area && area.priceList ? findPriceList(area.priceList) : null;
  if (pl) {
    const prices = pl.prices || {};
    let p = prices[priceKey(item.id, sz)];
    if (!(p > 0) && !sz) p = prices[String(item.id)];
    if (p > 0) {
      out.price = p;
      out.list = pl.id;
    }
  }
  const h = activeHoliday(item, areaId, now);
  if (h) {
    const fixed = (h.items || {})[priceKey(item.id, sz)];
    let hp;
    if (fixed >= 1) hp = fixed;
    else {
      // The server adds the whole part of an amount: a shown price must be the billed one.
      hp = h.kind === 'amt' ? out.price + Math.trunc(Number(h.value) || 0) : out.price + roundHalfAway((out.price * (Number(h.value) || 0)) / 100);
      const step = Number(h.round) || 0;
      if (step > 1 && hp % step !== 0) hp = step * (Math.floor(hp / step) + 1);
    }
    if (hp > out.price) {
      out.hol = hp - out.price;
      out.holName = h.name || '';
      out.holLine = !!h.line;
    }
  }
  return out;
}

// The price a card and the picker show: the surcharge is inside unless it has its own line.
function shownPrice(item, size, areaId, now) {
  const p = priceOf(item, size, areaId, now);
  return p.price + (p.holLine ? 0 : p.hol);
}

// The extra price per unit of the options named in a line's note.
function optExtra(item, note) {
  if (!item || !note) return 0;
  const chosen = {};
  String(note)
    .split(/[,;]/)
    .map((s) => s.trim().toLowerCase())
    .filter((s) => s)
    .forEach((s) => (chosen[s] = true));
  let sum = 0;
  itemGroups(item).forEach((g) => {
    const prices = g.prices || {};
    Object.keys(prices).forEach((name) => {
      if (chosen[name.toLowerCase()]) sum += Number(prices[name]) || 0;
    });
  });
  return sum;
}

// The option groups that apply to an item: those listing it or its category.
function itemGroups(item) {
  if (!item) return [];
  return (((S && S.settings) || {}).optGroups || []).filter(
    (g) => (Array.isArray(g.items) && g.items.indexOf(item.id) >= 0) || (Array.isArray(g.cats) && g.cats.indexOf(item.catId) >= 0)
  );
}

// One price, or the lowest and highest over the sizes joined by " - ".
function priceText(item, areaId) {
  const sizes = (item && item.sizes) || [];
  if (!sizes.length) return money(shownPrice(item, '', areaId));
  const ps = sizes.map((s) => shownPrice(item, s.name, areaId));
  const lo = Math.min.apply(null, ps);
  const hi = Math.max.apply(null, ps);
  return lo === hi ? money(lo) : money(lo) + ' - ' + money(hi);
}

// The badges beside a table's name: the area's price list and its active holiday.
function priceBadges(areaId) {
  let h = '';
  const area = areaById(areaId);
  const pl = area && area.priceList ? findPriceList(area.priceList) : null;
  if (pl) h += '<span class="tag pl">💎 <span data-notr>' + esc(pl.name) + '</span></span>';
  const hd = activeHoliday(null, areaId, new Date());
  if (hd) {
    const v = hd.kind === 'amt' ? ' +' + money(Math.trunc(Number(hd.value) || 0)) : ' +' + (Number(hd.value) || 0) + '%';
    h += '<span class="tag hol">🎉 <span data-notr>' + esc(hd.name) + '</span>' + v + '</span>';
  }
  return h;
}
