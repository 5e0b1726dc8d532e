"""Prints the fields of every card in a vCard file as python3-vobject reads
them: one line per card, tab-separated, newlines in values as \\n.

    vobject_fields.py FILE
Columns: UID FN family given prefix street extended city region code TEL... NOTE
(the TEL column holds every number, joined by "|", the preferred first).
"""
import sys

import vobject


def text(value):
    return str(value).replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t")


def preferred_first(tels):
    def is_preferred(tel):
        params = {k.upper(): [v.lower() for v in vs] for k, vs in tel.params.items()}
        return "pref" in params.get("TYPE", []) or "PREF" in params
    return sorted(tels, key=lambda tel: not is_preferred(tel))


with open(sys.argv[1], encoding="utf-8", newline="") as stream:
    for card in vobject.readComponents(stream.read()):
        n = card.n.value if hasattr(card, "n") else vobject.vcard.Name()
        adr = card.adr.value if hasattr(card, "adr") else vobject.vcard.Address()
        tels = preferred_first(card.contents.get("tel", []))
        columns = [
            card.uid.value if hasattr(card, "uid") else "",
            card.fn.value,
            n.family, n.given, n.prefix,
            adr.street, adr.extended, adr.city, adr.region, adr.code,
            "|".join(tel.value for tel in tels),
            card.note.value if hasattr(card, "note") else "",
        ]
        print("\t".join(text(c if isinstance(c, str) else " ".join(c)) for c in columns))
