"""The README's example block, run as written: the first page a user reads
must not drift from what quelt does.  Every expression statement in the block
carries its result as a trailing comment, the value's repr up to the first
": " (what follows is prose); each is checked, in order, in one namespace.
The limits it states are the module's."""

import ast
import io
import pathlib
import re
import tokenize

from recipe_limits import NAME_BYTES, PARTS, UNION_DEPTH

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"


def example_block():
    text = README.read_text()
    start = text.index("```python\n") + len("```python\n")
    return text[start:text.index("```", start)]


def annotated_statements(source):
    """Each top-level statement with the result its last line's comment states (None for other statements)."""
    comments = {tok.start[0]: tok.string.removeprefix("#").strip()
                for tok in tokenize.generate_tokens(io.StringIO(source).readline) if tok.type == tokenize.COMMENT}
    for node in ast.parse(source).body:
        expected = None
        if isinstance(node, ast.Expr):
            assert node.end_lineno in comments, f"line {node.end_lineno}: an example without its result"
            expected = comments[node.end_lineno].split(": ", 1)[0]
        yield node, expected


def test_readme_example_results():
    source = example_block()
    namespace = {"__name__": "readme"}
    checked = []
    for node, expected in annotated_statements(source):
        where = f"README example line {node.lineno}: {ast.get_source_segment(source, node)}"
        if expected is None:
            exec(compile(ast.Module([node], []), "README.md", "exec"), namespace)
        else:
            value = eval(compile(ast.Expression(node.value), "README.md", "eval"), namespace)
            assert repr(value) == expected, where
            checked.append(where)
    assert checked, "the README's example block states no results"



def test_readme_states_the_recipe_limits():
    text = README.read_text()
    start = text.index("## What quelt does not do")
    end = text.find("\n## ", start)
    section = " ".join(text[start:end if end >= 0 else len(text)].split())
    for limit, pattern, code in [("parts", r"larger than (\d+) parts", PARTS),
                                 ("name bytes", r"(\d+) bytes of names", NAME_BYTES),
                                 ("union depth", r"nested more than (\d+) deep", UNION_DEPTH)]:
        found = re.findall(pattern, section)
        assert found, f"README's 'What quelt does not do' no longer states the {limit} limit"
        for n in found:
            assert int(n) == code, f"README states the {limit} limit as {n}; the module's is {code}"
