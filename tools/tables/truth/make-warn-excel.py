#!/usr/bin/python3
# make-warn-excel.py WORDS.html > warn-excel.csv, WORDS.html from
# pdftotext -bbox warn-excel.pdf WORDS.html.
# Ground truth of warn-excel.pdf's main table from pdftotext -bbox word boxes: the three
# dates, the company (left of the city column), the city, the count and the kind.
import re, csv, collections, html, sys
pages=[]; cur=None
for line in open(sys.argv[1]):
    if '<page ' in line: cur=[]; pages.append(cur)
    m=re.search(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*?)</word>', line)
    if m and cur is not None:
        cur.append((float(m[1]),float(m[2]),float(m[3]),html.unescape(m[5])))
date=re.compile(r'^\d\d/\d\d/\d{4}$')
rows=[]
for pi,words in enumerate(pages):
    lines=collections.defaultdict(list)
    for w in words: lines[round(w[1])].append(w)
    data=[sorted(lines[y]) for y in sorted(lines)]
    data=[ws for ws in data if len(ws)>=6 and all(date.match(w[3]) for w in ws[:3])]
    starts=collections.Counter()
    for ws in data:
        mid=ws[3:]
        for a,b in zip(mid,mid[1:]):
            if b[0]-a[2]>6 and not re.match(r'^\d+$',b[3]): starts[round(b[0])]+=1; break
    if not starts: continue
    cityx=starts.most_common(1)[0][0]
    for ws in data:
        mid=ws[3:]
        nums=[i for i,w in enumerate(mid) if re.match(r'^\d+$',w[3]) and w[0]>cityx+20]
        if not nums:
            print('skipped', ' '.join(w[3] for w in ws), file=sys.stderr); continue
        k=max(nums)
        rows.append([ws[0][3],ws[1][3],ws[2][3],' '.join(w[3] for w in mid[:k] if w[0]<cityx-1),
                     ' '.join(w[3] for w in mid[:k] if w[0]>=cityx-1),mid[k][3],' '.join(w[3] for w in mid[k+1:])])
print(len(rows), file=sys.stderr)
csv.writer(sys.stdout, lineterminator='\n').writerows(rows)
