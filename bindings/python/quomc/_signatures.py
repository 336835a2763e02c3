"""Signatures for the extension's methods, which inspect.signature() cannot read from C++: taken
from the package's own stub (_quomc.pyi), so that they name the types the stub names.

Each such method is wrapped in a Python function that carries the signature and calls the
method; properties, and what the package defines in Python already, are left as they are."""

from __future__ import annotations

import ast
import functools
import inspect
from collections.abc import Callable
from pathlib import Path
from typing import Any

_STUB = Path(__file__).with_name("_quomc.pyi")


def _parameters(node: ast.FunctionDef) -> list[inspect.Parameter]:
    arguments = node.args
    positional = [*arguments.posonlyargs, *arguments.args]
    defaults: list[ast.expr | None] = [None] * (len(positional) - len(arguments.defaults))
    defaults += arguments.defaults
    made = []
    for index, (argument, default) in enumerate(zip(positional, defaults)):
        kind = (inspect.Parameter.POSITIONAL_ONLY if index < len(arguments.posonlyargs)
                else inspect.Parameter.POSITIONAL_OR_KEYWORD)
        made.append(inspect.Parameter(
            argument.arg, kind,
            default=inspect.Parameter.empty if default is None else ast.literal_eval(default),
            annotation=inspect.Parameter.empty if argument.annotation is None else ast.unparse(argument.annotation)))
    return made


def _merged(overloads: list[ast.FunctionDef]) -> inspect.Signature:
    """One signature for a method's overloads: each parameter's types joined with |, the
    first default given, and the return types joined likewise."""
    each = [_parameters(node) for node in overloads]
    merged = []
    for position, parameter in enumerate(each[0]):
        kinds = [parameters[position] for parameters in each if position < len(parameters)]
        types = list(dict.fromkeys(str(p.annotation) for p in kinds if p.annotation is not p.empty))
        default = next((p.default for p in kinds if p.default is not p.empty), parameter.empty)
        merged.append(parameter.replace(annotation=" | ".join(types) if types else parameter.empty,
                                        default=default))
    returns = list(dict.fromkeys(ast.unparse(node.returns) for node in overloads if node.returns))
    return inspect.Signature(merged, return_annotation=" | ".join(returns) if returns else inspect.Signature.empty)


def _is_property(node: ast.FunctionDef) -> bool:
    return any(isinstance(d, ast.Name) and d.id == "property" or isinstance(d, ast.Attribute)
               for d in node.decorator_list)


def stub_signatures() -> dict[str, dict[str, inspect.Signature]]:
    """The stub's signatures: by class name ("" for the module's functions), then by name."""
    found: dict[str, dict[str, list[ast.FunctionDef]]] = {}
    tree = ast.parse(_STUB.read_text())
    for node in tree.body:
        members = node.body if isinstance(node, ast.ClassDef) else [node]
        owner = node.name if isinstance(node, ast.ClassDef) else ""
        for member in members:
            if isinstance(member, ast.FunctionDef) and not _is_property(member):
                found.setdefault(owner, {}).setdefault(member.name, []).append(member)
    return {owner: {name: _merged(nodes) for name, nodes in functions.items()}
            for owner, functions in found.items()}


def _carrying(function: Callable[..., Any], signature: inspect.Signature,
              static: bool) -> Callable[..., Any]:
    @functools.wraps(function)
    def method(*arguments: Any, **keywords: Any) -> Any:
        return function(*arguments, **keywords)

    method.__signature__ = signature  # type: ignore[attr-defined]
    return staticmethod(method) if static else method  # type: ignore[return-value]


def install(owner: type, signatures: dict[str, inspect.Signature]) -> None:
    """Gives owner's extension methods the stub's signatures."""
    for name, signature in signatures.items():
        if name == "__init__":
            owner.__signature__ = signature.replace(  # type: ignore[attr-defined]
                parameters=list(signature.parameters.values())[1:])
            continue
        raw = inspect.getattr_static(owner, name, None)
        static = isinstance(raw, staticmethod)
        function = getattr(owner, name, None)
        if function is None or inspect.isfunction(raw) or (static and inspect.isfunction(raw.__func__)):
            continue  # missing, or Python already
        setattr(owner, name, _carrying(function, signature, static))
