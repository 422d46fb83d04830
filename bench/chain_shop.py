# Makes the chain summary's two shops from the 100,000-invoice file of db.sh: the whole shop with
# its invoices moved so the newest was paid an hour ago, and the same shop holding only the
# invoices the "today" and "month" spans read (from the first of the previous month on).
import datetime, json, sys

src, whole, recent = sys.argv[1:4]
db = json.load(open(src, encoding='utf-8'))
invs = db['invoices']
parse = datetime.datetime.fromisoformat
now = datetime.datetime.now().astimezone()
shift = now - datetime.timedelta(hours=1) - parse(invs[-1]['paidAt'])
shift = datetime.timedelta(days=shift.days)  # whole days keep every bill's hour of the day
for inv in invs:
    for k in ('openedAt', 'paidAt'):
        inv[k] = (parse(inv[k]) + shift).isoformat()
json.dump(db, open(whole, 'w', encoding='utf-8'), ensure_ascii=False)
first = now.replace(day=1, hour=0, minute=0, second=0, microsecond=0)
first = (first - datetime.timedelta(days=1)).replace(day=1)
db['invoices'] = [i for i in invs if parse(i['paidAt']) >= first]
db.pop('stockMoves', None)
json.dump(db, open(recent, 'w', encoding='utf-8'), ensure_ascii=False)
print(f"{len(invs)} invoices, {len(db['invoices'])} since {first.date()}")
